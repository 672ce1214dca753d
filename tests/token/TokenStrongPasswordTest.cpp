// The token object's strong-password objects on the test token module: what
// is stored and under which login it is seen, replacement of one object or
// of two for one id, failed creations and destructions, and values that do
// not read back on this token.
#include <gtest/gtest.h>

#include <libintl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "RussianLocale.h"
#include "TokenObjectFixture.h"
#include "token/StrongPassword.h"
#include "token/TokenExceptions.h"
#include "token/Translation.h"
#include "utils/Hex.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::Bytes;
using TestToken::StoredObject;
using TestToken::TokenState;
namespace Attr = TestToken::Attr;
using TokenStrongPasswordTest = TokenObjectFixture;

// Written as lowercase hex with leading zeros kept, this id gives the label 0aff that the tests
// search for.
const Token::ObjectId kId{0x0A, 0xFF};
// A second id of another length, used to show that work on kId leaves other ids alone.
const Token::ObjectId kOtherId{0x01, 0x02, 0x03};
const Utils::SecureString kPassword = "Kx7#pQ2!vR9@mL4$wZ";
const Utils::SecureString kNewPassword = "abc";
// kPassword and kNewPassword scrambled for serial "0000000B" (the known
// answers of the scrambling test, from Boost.CRC and std::minstd_rand).
const Bytes kScrambledPassword = Utils::fromHex("d13960e9ad6bfe8b79d8610d4f9185da6bad4559d598");
// The stored form is four bytes longer than the password: the 3 characters of abc become 7 bytes,
// the 18 of kPassword become 22. Both values hold for serial 0000000B only, so the tests that
// compare them use that serial.
const Bytes kScrambledNewPassword = Utils::fromHex("fb30761629a726");

// This text and the next are what what() returns, and they stay in English under another locale.
constexpr const char* kMultiple = "Multiple strong password objects with the same CKA_ID found on token";
constexpr const char* kNone = "No strong password object found on token";
// The user's message is the same for both errors above. Unlike them it is translated, as the test
// with the Russian locale shows.
constexpr const char* kContactAdministrator = "Authentication failed. Contact the Administrator";

// The module's objects labelled with the hex id, in the order it keeps them.
std::vector<StoredObject> objectsLabelled(const TokenState& token, const std::string& label)
{
    // Works on the module's stored state and not through the token object, so private objects are
    // found here without a login.
    std::vector<StoredObject> found;
    std::copy_if(token.objects.begin(), token.objects.end(), std::back_inserter(found), [&](const StoredObject& o) {
        // Null for an object without a label. The test for null must come first, before the
        // pointer is followed.
        const Bytes* stored = Attr::find(o.attributes, CKA_LABEL);
        return stored != nullptr && *stored == Attr::text(label);
    });
    return found;
}

Bytes valueOf(const StoredObject& object)
{
    // An object without a value gives empty bytes, the same as one whose value is empty.
    const Bytes* value = Attr::find(object.attributes, CKA_VALUE);
    return value != nullptr ? *value : Bytes{};
}

// A strong-password object as an older write left it.
void addStoredPassword(TokenState& token, const Bytes& value)
{
    // The label is fixed to the form of kId, so these objects count as that id's. Nothing is
    // replaced: calling this twice leaves two objects.
    token.addObject({{CKA_CLASS, Attr::ulong(CKO_DATA)},
                     {CKA_TOKEN, Attr::boolean(true)},
                     {CKA_PRIVATE, Attr::boolean(true)},
                     {CKA_LABEL, Attr::text("0aff")},
                     {CKA_APPLICATION, Attr::text("kestrix")},
                     {CKA_VALUE, value}});
}

template <typename Call>
void expectBadTokenContent(Call&& call, const char* message)
{
    try {
        call();
        // Records a failure without leaving the test. An exception of another type is not caught
        // here and ends the test as a failure.
        ADD_FAILURE() << "no BadTokenContent: " << message;
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), message);
        EXPECT_EQ(error.userMessage(), kContactAdministrator);
    }
}

TEST_F(TokenStrongPasswordTest, StoredPrivatelyUnderTheHexIdAndSeenOnlyWithTheUserLoggedIn)
{
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    // The preset brings objects of its own, so the later check compares the count with this state
    // and not with zero.
    const TokenState blank = stored();
    // Neither before a session exists nor with the administrator logged in;
    // refused before the token is asked to create anything.
    const std::string failingCreation = directory().addFault("C_CreateObject", CKR_DEVICE_ERROR, 1, 0);
    EXPECT_THROW(token.writeStrongPassword(kPassword, kId), NotLoggedInException);
    // This login opens a session, so the second refusal is about who is logged in and not about a
    // missing session.
    token.loginAdmin(kSoPin);
    EXPECT_THROW(token.writeStrongPassword(kPassword, kId), NotLoggedInException);
    EXPECT_EQ(stored().objects.size(), blank.objects.size());
    token.logout();
    directory().removeFault(failingCreation);

    token.loginUser(kUserPin);
    token.writeStrongPassword(kPassword, kId);
    const std::vector<StoredObject> objects = objectsLabelled(stored(), "0aff");
    ASSERT_EQ(objects.size(), 1u);
    const TestToken::AttributeValues& attributes = objects.front().attributes;
    EXPECT_EQ(Attr::readUlong(attributes, CKA_CLASS), CKO_DATA);
    EXPECT_EQ(Attr::readBool(attributes, CKA_TOKEN), true);
    EXPECT_EQ(Attr::readBool(attributes, CKA_PRIVATE), true);
    EXPECT_EQ(*Attr::find(attributes, CKA_APPLICATION), Attr::text("kestrix"));
    // Compares the raw bytes on the token, which shows that the password is stored scrambled and
    // with the serial the known answer was made for.
    EXPECT_EQ(valueOf(objects.front()), kScrambledPassword);

    EXPECT_EQ(token.readStrongPassword(kId), kPassword);
    EXPECT_EQ(getStrongPassword(token, kId), kPassword);
    // With no object for the id, this read gives no value, while getStrongPassword() turns the
    // same case into an error, as checked below.
    EXPECT_EQ(token.readStrongPassword(kOtherId), std::nullopt);

    // Without the login the private object is not there for any of them,
    // and stays on the token.
    token.logout();
    EXPECT_EQ(token.readStrongPassword(kId), std::nullopt);
    expectBadTokenContent([&] { getStrongPassword(token, kId); }, kNone);
    // A delete that finds nothing is an error and not a quiet success.
    expectBadTokenContent([&] { token.deleteStrongPassword(kId); }, kNone);
    // Checked in the module's state, because a read through the object cannot tell a hidden object
    // from a deleted one.
    EXPECT_EQ(objectsLabelled(stored(), "0aff").size(), 1u);
}

TEST_F(TokenStrongPasswordTest, AWriteReplacesTheIdsObjectAndADeleteRemovesItAlone)
{
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    token.loginUser(kUserPin);
    token.writeStrongPassword(kPassword, kId);
    token.writeStrongPassword(kPassword, kOtherId);
    // The second write for kId comes after the one for kOtherId, so the test shows that a write
    // replaces by id and not simply the latest object.
    token.writeStrongPassword(kNewPassword, kId);

    const std::vector<StoredObject> objects = objectsLabelled(stored(), "0aff");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(valueOf(objects.front()), kScrambledNewPassword);
    EXPECT_EQ(token.readStrongPassword(kId), kNewPassword);

    token.deleteStrongPassword(kId);
    EXPECT_EQ(token.readStrongPassword(kId), std::nullopt);
    expectBadTokenContent([&] { token.deleteStrongPassword(kId); }, kNone);
    // The other id's object has outlived both the replacement and the deletion.
    EXPECT_EQ(token.readStrongPassword(kOtherId), kPassword);
}

TEST_F(TokenStrongPasswordTest, TwoObjectsForOneIdAreAmbiguousUntilAWriteOrADelete)
{
    // The two objects are placed in the state directly, since writeStrongPassword() would have
    // replaced the first with the second.
    TokenState twoObjects = Presets::vondrelQuill3("0000000B");
    addStoredPassword(twoObjects, kScrambledPassword);
    addStoredPassword(twoObjects, kScrambledPassword);
    Token& token = make(twoObjects);
    token.loginUser(kUserPin);

    // Both objects hold the same value and the read is still refused: the number of objects
    // decides, not whether they differ.
    expectBadTokenContent([&] { token.readStrongPassword(kId); }, kMultiple);
    expectBadTokenContent([&] { getStrongPassword(token, kId); }, kMultiple);
    {
        // Points the text domain at the test's catalogues, so that the translation below can be
        // found. The block around it ends the Russian locale before the rest of the test.
        bindtextdomain(kTextDomain, KESTRIX_TEST_CATALOGUES);
        const RussianLocale russian;
        // Stops the test if the locale is not installed, as the message would then stay in English
        // and the comparison below would mislead.
        ASSERT_TRUE(russian.available());
        try {
            token.readStrongPassword(kId);
            ADD_FAILURE() << "two objects read";
        } catch (const BadTokenContent& error) {
            EXPECT_STREQ(error.what(), kMultiple);
            EXPECT_EQ(error.userMessage(), "Ошибка аутентификации. Обратитесь к администратору");
        }
    }

    // The write does not stop at the ambiguity: it creates one new object and destroys both old
    // ones, which settles it.
    token.writeStrongPassword(kNewPassword, kId);
    const std::vector<StoredObject> afterWrite = objectsLabelled(stored(), "0aff");
    ASSERT_EQ(afterWrite.size(), 1u);
    EXPECT_EQ(valueOf(afterWrite.front()), kScrambledNewPassword);

    // Makes the id ambiguous again, this time with two different values, so that the delete has
    // two objects to remove.
    directory().updateToken(kToken, [](TokenState& state) { addStoredPassword(state, kScrambledPassword); });
    token.deleteStrongPassword(kId);
    EXPECT_TRUE(objectsLabelled(stored(), "0aff").empty());
}

TEST_F(TokenStrongPasswordTest, AFailedCreationKeepsTheOldObject)
{
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    token.loginUser(kUserPin);
    token.writeStrongPassword(kPassword, kId);

    // The new object has to be created before the old one is destroyed. In the opposite order this
    // fault would leave the id without a password.
    directory().addFault("C_CreateObject", CKR_DEVICE_MEMORY);
    EXPECT_THROW(token.writeStrongPassword(kNewPassword, kId), TokenCritical);
    const std::vector<StoredObject> objects = objectsLabelled(stored(), "0aff");
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(valueOf(objects.front()), kScrambledPassword);
    EXPECT_EQ(token.readStrongPassword(kId), kPassword);
}

TEST_F(TokenStrongPasswordTest, AFailedDestructionLeavesTheNewObjectAndTheOldOnesNotYetDestroyed)
{
    TokenState twoObjects = Presets::vondrelQuill3("0000000B");
    addStoredPassword(twoObjects, kScrambledPassword);
    // Taken before the second object is added, this is the handle that object is about to get. It
    // identifies the object later, as both old values are equal.
    const CK_OBJECT_HANDLE secondOld = twoObjects.nextHandle;
    addStoredPassword(twoObjects, kScrambledPassword);
    Token& token = make(twoObjects);
    token.loginUser(kUserPin);

    // The write creates the new object, making three, and destroys the first old one. The second
    // destruction fails, which leaves two.
    directory().addFault("C_DestroyObject", CKR_DEVICE_ERROR, 2);
    EXPECT_THROW(token.writeStrongPassword(kNewPassword, kId), TokenCritical);
    const std::vector<StoredObject> left = objectsLabelled(stored(), "0aff");
    ASSERT_EQ(left.size(), 2u);
    // The module keeps the order of creation, so the remaining old object comes first and the new
    // one second.
    EXPECT_EQ(left[0].handle, secondOld);
    EXPECT_EQ(valueOf(left[1]), kScrambledNewPassword);
    expectBadTokenContent([&] { token.readStrongPassword(kId); }, kMultiple);

    // Writing again is the way out: it replaces both leftovers with a single object, and the id
    // can be read once more.
    token.writeStrongPassword(kNewPassword, kId);
    EXPECT_EQ(objectsLabelled(stored(), "0aff").size(), 1u);
    EXPECT_EQ(token.readStrongPassword(kId), kNewPassword);
}

TEST_F(TokenStrongPasswordTest, AValueThatDoesNotReadBackOnThisTokenIsCorruptedAndStays)
{
    Token& token = make(Presets::vondrelQuill3("0000000B"));
    token.loginUser(kUserPin);
    token.writeStrongPassword(kPassword, kId);

    // The serial is read at each read, not kept from the write.
    directory().updateToken(kToken, [](TokenState& state) { state.serial = "0000000C"; });
    EXPECT_THROW(token.readStrongPassword(kId), CorruptedStrongPassword);
    EXPECT_THROW(getStrongPassword(token, kId), CorruptedStrongPassword);
    directory().updateToken(kToken, [](TokenState& state) { state.serial = "0000000B"; });
    // The refused reads changed nothing on the token: with the old serial back, the same object
    // gives the password again.
    EXPECT_EQ(token.readStrongPassword(kId), kPassword);

    // An empty value, and one of three bytes, which is less than the four that the stored form
    // adds to a password.
    for (const Bytes& damaged : {Bytes{}, Bytes{0x9a, 0x52, 0x15}}) {
        directory().updateToken(kToken, [&](TokenState& state) {
            // The previous object is removed first. With two objects for the id, the read would
            // fail as ambiguous and not as corrupted.
            std::erase_if(state.objects, [](const StoredObject& object) {
                return Attr::find(object.attributes, CKA_LABEL) != nullptr &&
                       *Attr::find(object.attributes, CKA_LABEL) == Attr::text("0aff");
            });
            addStoredPassword(state, damaged);
        });
        EXPECT_THROW(token.readStrongPassword(kId), CorruptedStrongPassword);
        // A read that finds a damaged value leaves it on the token unchanged.
        EXPECT_EQ(valueOf(objectsLabelled(stored(), "0aff").front()), damaged);
    }
}

} // namespace
} // namespace Kestrix
