// Runs inside the test sandbox: the local account records at their real
// path, byte for byte, and a save that fails or races a reader never costs
// the host its records.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <utility>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FileModes.h"
#include "Shell.h"
#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/LocalUsers.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

namespace fs = std::filesystem;
using KestrixTest::currentUmask;
using KestrixTest::modeOf;

// The line breaks here are real characters, while the expected JSON below is a raw string in which
// \n is the two-character escape. The text is no complete certificate, and the round trip shows
// that the records carry it as plain text.
const std::string kPem = "-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n";

LocalUserDesc guestWithPassword()
{
    return LocalUserDesc{"guest", "0000012345", {0x0a, 0x1b}, AuthType::Passwd, "", LoginPolicy::None};
}

LocalUserDesc guestWithCertificate()
{
    return LocalUserDesc{"guest", "0000012345", {0x0a, 0x1b}, AuthType::Cert, kPem, LoginPolicy::CertOnly};
}

// Returns every name in the directory, so that comparing whole sets also catches a leftover
// temporary file whose name the test does not know.
std::set<std::string> namesIn(const fs::path& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class LocalUsersFile : public testing::Test {
protected:
    void SetUp() override
    {
        // Must stay ahead of the removal, which deletes the real configuration directory. Each
        // test then starts without that directory, so a first save has to create it.
        KESTRIX_REQUIRE_SANDBOX();
        fs::remove_all(kConfigDir);
    }

    void TearDown() override
    {
        // A mount left in place would hide the directory below it and make the removal in the next
        // test's SetUp fail, as a mount point can't be removed.
        if (mounted_) {
            KestrixTest::setUpShell(std::string("umount ") + kConfigDir);
        }
    }

    // A file system of that size over /etc/kestrix.
    void mountSmallFileSystem(const char* size)
    {
        // SetUp has removed the directory, and mount needs an existing one.
        fs::create_directories(kConfigDir);
        KestrixTest::setUpShell(std::string("mount -t tmpfs -o size=") + size + ",mode=0755 kestrix-small " +
                                kConfigDir);
        mounted_ = true;
    }

private:
    bool mounted_ = false;
};

struct WrittenCase {
    const char* name;
    std::vector<LocalUserDesc> users;
    std::string json;
};

// A save must give the file mode 0444 explicitly. Relying on the mode passed at creation would
// lose bits to the mask: 0444 under 077 leaves 0400, and other users could no longer read the
// records.
TEST_F(LocalUsersFile, WrittenByteForByteReadOnlyWhateverTheMask)
{
    const WrittenCase cases[] = {
        {"empty list", {}, "[]"},
        {"password account",
         {guestWithPassword()},
         R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":"0000012345"}])"},
        {"certificate account",
         {guestWithCertificate()},
         R"([{"auth_type":"cert","cert":"-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n",)"
         R"("login":"guest","login_policy":"certonly","object_id":"0a1b","token_id":"0000012345"}])"},
        {"two accounts, one not ASCII",
         {guestWithPassword(),
          LocalUserDesc{"гость", "7", {0xff}, AuthType::Cert, "PEM", LoginPolicy::CertAndPass}},
         R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":"0000012345"},)"
         R"({"auth_type":"cert","cert":"PEM","login":"гость","login_policy":"certandpass","object_id":"ff","token_id":"7"}])"},
    };
    for (const WrittenCase& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        {
            KestrixTest::UmaskScope strictMask(077);
            saveLocalUsers(testCase.users);
            // Checked while the strict mask is still in force: the mask belongs to the whole
            // process, so a save that changed it and did not put it back would affect files
            // created elsewhere.
            EXPECT_EQ(currentUmask(), 077u);
        }
        // The bytes are fixed as the banner followed by compact JSON with its keys in alphabetical
        // order. The object id is hex text, {0x0a, 0x1b} becoming "0a1b", and a password account
        // has neither "cert" nor "login_policy".
        EXPECT_EQ(Utils::readFile(kLocalAuthDescPath), kGeneratedFileBannerSlashes + testCase.json);
        EXPECT_EQ(modeOf(kLocalAuthDescPath), 0444u);
        EXPECT_EQ(namesIn(kConfigDir), std::set<std::string>{"localAuthDesc"});
        EXPECT_EQ(loadLocalUsers(), testCase.users);
    }
}

TEST_F(LocalUsersFile, AbsentNullAndRemoved)
{
    // An absent file means no local accounts and reads as an empty list. A file that is present
    // but malformed is an error, as the next steps show.
    EXPECT_TRUE(loadLocalUsers().empty());
    removeLocalUsersFile(); // absent: no error

    // Not the writer's list: no host without records.
    Utils::writeFile(kLocalAuthDescPath, kGeneratedFileBannerSlashes + "null");
    EXPECT_THROW(loadLocalUsers(), LocalUsersDescError);

    // Upper-case hex is written back in lower case.
    Utils::writeFile(kLocalAuthDescPath, kGeneratedFileBannerSlashes +
                                             R"([{"auth_type":"passwd","login":"guest","object_id":"0A1B","token_id":"0000012345"}])");
    // Loading turns "0A1B" into the bytes 0x0a and 0x1b, and saving formats them anew. A file in
    // upper case is therefore accepted but does not survive a save unchanged.
    saveLocalUsers(loadLocalUsers());
    EXPECT_EQ(Utils::readFile(kLocalAuthDescPath),
              kGeneratedFileBannerSlashes +
                  R"([{"auth_type":"passwd","login":"guest","object_id":"0a1b","token_id":"0000012345"}])");

    Utils::writeFile(kLocalAuthDescPath, kGeneratedFileBannerSlashes + "[{");
    EXPECT_THROW(loadLocalUsers(), LocalUsersDescError);

    // The file still holds the broken "[{" at this point, so removal must work without parsing it.
    // The directory stays.
    removeLocalUsersFile();
    EXPECT_FALSE(fs::exists(kLocalAuthDescPath));
    EXPECT_TRUE(fs::exists(kConfigDir));
}

// Whatever only root's own file is not: refused at once, naming the file
// and the reason, never waited for.
TEST_F(LocalUsersFile, ReadOnlyAsRootsOwnRegularFile)
{
    const std::string prefix = std::string("Can't read \"") + kLocalAuthDescPath + "\" file: ";
    // Each case plants a file with a single defect, so the reason in the message can come from
    // that defect alone. For the FIFO, an ordinary blocking open would wait for a writer and hang
    // the test.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[] { ASSERT_EQ(::mkfifo(kLocalAuthDescPath, 0644), 0); }, "not a regular file"},
        {[] {
             saveLocalUsers({guestWithPassword()});
             fs::rename(kLocalAuthDescPath, std::string(kConfigDir) + "/copy");
             // The link leads to a good file written by the save above, so being a link is the
             // only ground for refusal.
             fs::create_symlink(std::string(kConfigDir) + "/copy", kLocalAuthDescPath);
         },
         "a symbolic link"},
        {[] {
             saveLocalUsers({guestWithPassword()});
             // The mode stays read-only, which leaves the owner as the only thing wrong.
             ASSERT_EQ(::chown(kLocalAuthDescPath, 65534, 65534), 0);
         },
         "not owned by root"},
        {[] {
             saveLocalUsers({guestWithPassword()});
             // The owner is still root here; 0664 adds the write bit for the group, and that alone
             // must be enough.
             ASSERT_EQ(::chmod(kLocalAuthDescPath, 0664), 0);
         },
         "writable by group or others"},
        {[] {
             // "[]" followed by blanks is valid JSON, so only the size, 17825794 bytes, can cause
             // the refusal.
             Utils::writeFile(kLocalAuthDescPath, "[]" + std::string(17 * 1024 * 1024, ' '), true);
         },
         "too large"},
    };
    for (const auto& [plant, reason] : cases) {
        SCOPED_TRACE(reason);
        // Starts each case from an empty directory, since the earlier ones leave links, copies or
        // foreign files behind. The directory itself is needed because mkfifo does not create it.
        fs::remove_all(kConfigDir);
        fs::create_directories(kConfigDir);
        plant();
        try {
            loadLocalUsers();
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), prefix + reason);
        }
    }
}

TEST_F(LocalUsersFile, ALinkAtThePathIsReplacedNotFollowed)
{
    const std::string target = std::string(kConfigDir) + "/elsewhere";
    Utils::writeFile(target, "keep");
    fs::create_symlink(target, kLocalAuthDescPath);

    // Opening the path for writing would follow the link and overwrite "elsewhere". The save has
    // to put a regular file in place of the link, which the load below needs too, as it refuses
    // links.
    saveLocalUsers({guestWithPassword()});
    EXPECT_FALSE(fs::is_symlink(kLocalAuthDescPath));
    EXPECT_EQ(loadLocalUsers(), std::vector<LocalUserDesc>{guestWithPassword()});
    EXPECT_EQ(Utils::readFile(target), "keep");
}

TEST_F(LocalUsersFile, AFullDiskKeepsTheOldRecordsAndLeavesNoTemporaryFile)
{
    mountSmallFileSystem("64k");
    const std::vector<LocalUserDesc> old{guestWithCertificate()};
    saveLocalUsers(old);
    // Kept as raw text, so the comparison after the failed save is byte for byte and not merely of
    // the parsed records.
    const std::string oldText = Utils::readFile(kLocalAuthDescPath);

    // Fill the file system, then give one page back: a small write fits,
    // a long one runs out part of the way.
    const std::string filler = std::string(kConfigDir) + "/filler";
    {
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        off_t size = 0;
        // Ends at the first write that fails or comes back short. Only whole blocks are counted,
        // so the truncation below also cuts off the remains of a partial one.
        while (::write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
            size += static_cast<off_t>(block.size());
        }
        ASSERT_EQ(::ftruncate(fd, size - 4096), 0);
        ::close(fd);
    }

    LocalUserDesc longCertificate = guestWithCertificate();
    // At 32 KiB this certificate alone is eight times the 4096 bytes given back, so the save is
    // certain to run out of space.
    longCertificate.cert = std::string(32 * 1024, 'A');
    // Taken before the save to show that the failing path, too, leaves the process's mask as it
    // was.
    const mode_t maskBefore = currentUmask();
    try {
        saveLocalUsers({longCertificate, LocalUserDesc{"bob", "7", {1}, AuthType::Passwd, "", LoginPolicy::None}});
        ADD_FAILURE() << "the save fitted";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Can't write \"/etc/kestrix/localAuthDesc\" file: No space left on device");
    }
    EXPECT_EQ(currentUmask(), maskBefore);
    // The old bytes can survive only if the new text is written elsewhere and takes the path once
    // it is complete. The set of names below then shows that the partial file was cleaned up.
    EXPECT_EQ(Utils::readFile(kLocalAuthDescPath), oldText);
    EXPECT_EQ(modeOf(kLocalAuthDescPath), 0444u);
    EXPECT_EQ(namesIn(kConfigDir), (std::set<std::string>{"filler", "localAuthDesc"}));
    EXPECT_EQ(loadLocalUsers(), old);

    // The page that is left still takes a short list.
    const std::vector<LocalUserDesc> shorter{guestWithPassword()};
    // The old file keeps its space until it is replaced, so this save needs the free page for its
    // new copy. A temporary file left by the failed save would have used it up.
    saveLocalUsers(shorter);
    EXPECT_EQ(loadLocalUsers(), shorter);
    EXPECT_EQ(namesIn(kConfigDir), (std::set<std::string>{"filler", "localAuthDesc"}));
}

TEST_F(LocalUsersFile, AReaderNeverFindsTheRecordsMissingWhileSavesRun)
{
    // Lists of different lengths, so that a torn file would not parse.
    const std::vector<LocalUserDesc> first{guestWithCertificate()};
    const std::vector<LocalUserDesc> second{guestWithPassword(), LocalUserDesc{"bob", "7", {1}, AuthType::Cert,
                                                                               std::string(8192, 'B'),
                                                                               LoginPolicy::CertAndPass}};
    // Written before the thread starts, so that the records exist from the first read on and an
    // empty list can only mean that the file was missing for a moment.
    saveLocalUsers(first);

    std::atomic<bool> saving{true};
    std::atomic<int> saveFailures{0};
    std::thread writer([&] {
        for (int round = 0; round < 400; ++round) {
            try {
                // Even rounds write the second list and odd ones the first, so each save changes
                // the content and the first round already differs from what is there.
                saveLocalUsers(round % 2 == 0 ? second : first);
            } catch (...) {
                // An exception leaving a thread's function would end the whole program, so
                // failures are counted here and judged after the join.
                ++saveFailures;
            }
        }
        saving = false;
    });
    int reads = 0;
    int wrongReads = 0;
    // The reader runs without pause on the main thread until the writer clears the flag, so reads
    // fall at arbitrary points of the 400 saves.
    while (saving) {
        try {
            const auto users = loadLocalUsers();
            if (users != first && users != second) {
                ++wrongReads; // an empty list above all: the file was missing
            }
        } catch (...) {
            // Nothing may escape this loop: unwinding past the unjoined thread would terminate the
            // program. A refused or unparsable file counts as a wrong read.
            ++wrongReads;
        }
        ++reads;
    }
    writer.join();
    EXPECT_EQ(saveFailures, 0);
    // Without at least one read, zero wrong reads would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrongReads, 0) << "of " << reads << " reads";
    EXPECT_EQ(namesIn(kConfigDir), std::set<std::string>{"localAuthDesc"});
}

} // namespace
} // namespace Kestrix
