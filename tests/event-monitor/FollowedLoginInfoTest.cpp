// The monitor's own copy of the login information it follows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FollowedLoginInfo.h"
#include "TempDir.h"
#include "utils/UmaskScope.h"

namespace {

using Kestrix::DisconnectAction;
using Kestrix::FollowedLoginInfo;

// Takes one copy through save, load, overwrite and remove in a fresh temporary directory, then
// checks that load deletes content it cannot parse. A file that is absent, before the first save
// or after remove, reads as nullopt.
TEST(FollowedLoginInfo, IsKeptForTheUserAloneWhateverTheMask)
{
    const KestrixTest::TempDir directory;
    const FollowedLoginInfo copy(directory / "c7.login_info");
    EXPECT_EQ(copy.load(), std::nullopt);
    {
        // A mask of 0 strips no permission bits, so the 0600 expected below has to come from save
        // itself.
        const Utils::UmaskScope permissive(0);
        copy.save({"0000000011", DisconnectAction::Lock});
    }
    struct stat file {};
    ASSERT_EQ(::stat(copy.path().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(copy.load(), (Kestrix::LastLoginInfo{"0000000011", DisconnectAction::Lock}));
    copy.save({"0000000012", DisconnectAction::None});
    EXPECT_EQ(copy.load(), (Kestrix::LastLoginInfo{"0000000012", DisconnectAction::None}));
    copy.remove();
    EXPECT_EQ(copy.load(), std::nullopt);
    // The file is already gone here: removing it twice must not throw.
    EXPECT_NO_THROW(copy.remove());
}

TEST(FollowedLoginInfo, ACopyThatCannotBeParsedIsDropped)
{
    const KestrixTest::TempDir directory;
    const FollowedLoginInfo copy(directory.write("c7.login_info", "{\"token_id\": \"11\"}"));
    EXPECT_EQ(copy.load(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(copy.path()));
}

} // namespace
