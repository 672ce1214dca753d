// The standalone mode's byte strings: views cut where they must, owning
// strings keep their bytes NUL-terminated across resizes, and the secure
// string lives on OpenSSL's secure heap.
#include "standalone/ByteString.h"

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using vdengine::OwnedString;
using vdengine::SecureHeapString;
using vdengine::StringView;

std::string text(StringView view)
{
    return std::string(view.data(), view.size());
}

// Trailing blanks are padding in a token's fixed-width label and are cut, while the blank inside
// "My Tok" stays. A field of nothing but blanks becomes an empty view.
TEST(StandaloneStrings, ViewsCutAndSearchWithinTheirBytes)
{
    const unsigned char label[8] = {'M', 'y', ' ', 'T', 'o', 'k', ' ', ' '};
    EXPECT_EQ(text(StringView::ofTokenField(label, sizeof label)), "My Tok");
    const unsigned char blanks[4] = {' ', ' ', ' ', ' '};
    EXPECT_TRUE(StringView::ofTokenField(blanks, sizeof blanks).empty());

    StringView view = StringView::ofText("token=a;id=b");
    // "token=a" is 7 characters, so the first ';' is at index 7. A search from index 8 sees only
    // "id=b" and finds none.
    EXPECT_EQ(view.find(';'), 7);
    EXPECT_EQ(view.find(';', 8), -1);
    EXPECT_EQ(view.find('?'), -1);
    // A length past the end is cut to what is left, here 4 of the 12 bytes. An offset past the end
    // gives an empty view.
    EXPECT_EQ(text(view.sub(8, 100)), "id=b");
    EXPECT_TRUE(view.sub(20, 1).empty());
    EXPECT_TRUE(view.startsWith("token="));
    EXPECT_FALSE(view.startsWith("token=a;id=b;"));
    EXPECT_FALSE(StringView("abc", 3).equals(StringView("abcd", 3 + 1)));
    view.dropPrefix(100);
    EXPECT_TRUE(view.empty());
}

// Takes the base class by reference, so the same steps run on the plain and on the secure string.
// The string must come in without state, and it has been moved from on return.
void checkResizes(OwnedString& string)
{
    EXPECT_FALSE(string.hasState());
    EXPECT_STREQ(string.text(), "");
    ASSERT_EQ(string.assign("12345"), 1);
    ASSERT_EQ(string.resize(3), 1);
    EXPECT_STREQ(string.data(), "123");
    ASSERT_EQ(string.resize(4096), 1);
    // Only the three kept bytes are compared, as the test expects nothing of the content of the
    // bytes that growing added.
    EXPECT_EQ(std::memcmp(string.data(), "123", 3), 0);
    EXPECT_EQ(string.data()[4096], '\0');
    string.set(0, 'x');
    EXPECT_EQ(string.view().front(), 'x');

    OwnedString moved = std::move(string);
    EXPECT_FALSE(string.hasState());
    EXPECT_EQ(moved.size(), 4096u);
}

TEST(StandaloneStrings, OwnedStringsKeepTheirPrefixAndATerminatingNul)
{
    OwnedString plain;
    checkResizes(plain);
    SecureHeapString secure;
    checkResizes(secure);
}

TEST(StandaloneStrings, TheSecureStringLivesOnTheSecureHeap)
{
    // The secure heap must exist before the first secure allocation, or OpenSSL would serve it
    // from the ordinary heap. Both sizes must be powers of two.
    ASSERT_EQ(CRYPTO_secure_malloc_init(1 << 16, 16), 1);
    {
        SecureHeapString pin;
        ASSERT_EQ(pin.assign("123456"), 1);
        EXPECT_EQ(CRYPTO_secure_allocated(pin.data()), 1);
        const size_t used = CRYPTO_secure_used();
        ASSERT_EQ(pin.resize(100), 1);
        EXPECT_EQ(CRYPTO_secure_allocated(pin.data()), 1);
        EXPECT_STREQ(std::string(pin.data(), 6).c_str(), "123456");
        EXPECT_GT(CRYPTO_secure_used(), used);
        pin.release();
        EXPECT_EQ(CRYPTO_secure_used(), 0u);

        OwnedString plain;
        ASSERT_EQ(plain.assign("path"), 1);
        EXPECT_EQ(CRYPTO_secure_allocated(plain.data()), 0);
    }
    // This succeeds only when no secure memory is in use, so the strings live in the inner scope
    // and are gone by now.
    EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
}

} // namespace
