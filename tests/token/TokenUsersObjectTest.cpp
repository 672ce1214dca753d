// The users description object on the test token module: written, read
// back, replaced and deleted without a login; the new object made before the
// old ones go, whatever fails; two objects ambiguous until the next write;
// and OpenSC's pkcs11-tool reading the stored bytes on its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaptureFd.h"
#include "Shell.h"
#include "TempDir.h"
#include "TokenObjectFixture.h"
#include "pkcs11/Pkcs11Exception.h"
#include "token/TokenExceptions.h"
#include "utils/Files.h"

namespace Kestrix {
namespace {

using namespace TokenTest;
using TestToken::AttributeValues;
using TestToken::StoredObject;
using TestToken::TokenState;
namespace Attr = TestToken::Attr;

// Each test seeds a token state through make, calls writeUsers, readUsers and deleteUsers on the
// returned Token, and then checks what the module really keeps by looking at its stored objects
// rather than trusting the Token's own answer. Faults added by function name make a chosen PKCS#11
// call fail, and the objects left behind show in which order creation and destruction ran. Other
// steps change the stored state behind a live Token and expect its next call to notice. Expected
// values are whole JSON texts, so a change of key order or spacing fails here too.
constexpr const char* kAmbiguous =
    "publicAuthDesc object is ambiguous. There is more than one instance of this object on token";

// The object id bytes 0x01, 0xa2 appear in kFirstText as "01a2", so this list and that text have
// to change together.
const std::vector<TokenUserDesc> kFirst{
    TokenUserDesc{"alice", HostId{"HOST-1"}, AuthType::Cert, DisconnectAction::Lock, {0x01, 0xa2}}};
const std::string kFirstText =
    R"([{"auth_type":"cert","disconnect_action":"lock","host_id":"HOST-1","login":"alice","object_id":"01a2"}])";
// Bob stands before alice on purpose: the text keeps the order of the list and doesn't sort by
// login. The two owners also cover both keys, since a Domain is written as "domain" and a HostId
// as "host_id".
const std::vector<TokenUserDesc> kSecond{
    TokenUserDesc{"bob", Domain{"corp"}, AuthType::Passwd, DisconnectAction::None, {0x0b}},
    TokenUserDesc{"alice", HostId{"HOST-1"}, AuthType::Cert, DisconnectAction::Lock, {0x01, 0xa2}}};
// The two adjacent literals join into one line of text, and the comma ending the first one
// separates the array's records.
const std::string kSecondText =
    R"([{"auth_type":"passwd","disconnect_action":"none","domain":"corp","login":"bob","object_id":"0b"},)"
    R"({"auth_type":"cert","disconnect_action":"lock","host_id":"HOST-1","login":"alice","object_id":"01a2"}])";

std::string textOf(const StoredObject& object, CK_ATTRIBUTE_TYPE type)
{
    const auto* value = Attr::find(object.attributes, type);
    return value == nullptr ? "<none>" : std::string(value->begin(), value->end());
}

// A description object put on the token as another program may have.
AttributeValues storedDescription(const std::string& application, const std::string& text)
{
    // CKA_PRIVATE is left out, so the module decides it for these objects.
    return {{CKA_CLASS, Attr::ulong(CKO_DATA)},
            {CKA_TOKEN, Attr::boolean(true)},
            {CKA_LABEL, Attr::text("publicAuthDesc")},
            {CKA_APPLICATION, Attr::text(application)},
            {CKA_VALUE, Attr::text(text)}};
}

class TokenUsersObjectTest : public TokenObjectFixture {
protected:
    // The description objects as the module keeps them, in their order.
    std::vector<StoredObject> descriptions()
    {
        std::vector<StoredObject> found;
        for (const StoredObject& object : stored().objects) {
            // Class and label must both match. The application text isn't looked at, so an object
            // left by another program counts as a description too.
            if (Attr::readUlong(object.attributes, CKA_CLASS) == CKO_DATA &&
                textOf(object, CKA_LABEL) == "publicAuthDesc") {
                found.push_back(object);
            }
        }
        return found;
    }

    // The one description object's application text and value.
    std::pair<std::string, std::string> onlyDescription()
    {
        const auto found = descriptions();
        // Any count but one is reported here and gives two empty strings, so the caller's
        // comparison fails as well and found[0] isn't read from an empty vector.
        if (found.size() != 1) {
            ADD_FAILURE() << found.size() << " description objects";
            return {};
        }
        return {textOf(found[0], CKA_APPLICATION), textOf(found[0], CKA_VALUE)};
    }

    static TokenState withDescriptions(const std::vector<std::pair<std::string, std::string>>& objects)
    {
        // Each pair is the application text, then the value. Objects are added in the order given,
        // which matters where a test expects the first one's application text to survive.
        TokenState state = Presets::vondrelQuill3("0000ABCD");
        for (const auto& [application, text] : objects) {
            state.addObject(storedDescription(application, text));
        }
        return state;
    }
};

void expectUsers(const std::vector<TokenUserDesc>& actual, const std::string& expectedText)
{
    // Comparing the serialized form makes a failure print readable JSON. It relies on
    // serializeTokenUsers, whose output TokenUsersTest.cpp pins on its own.
    EXPECT_EQ(serializeTokenUsers(actual), expectedText);
}

TEST_F(TokenUsersObjectTest, WrittenReadBackReplacedAndDeletedWithoutALogin)
{
    Token& token = make(Presets::vondrelQuill3("0000ABCD"));
    EXPECT_TRUE(token.readUsers().empty());

    token.writeUsers(kFirst);
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("kestrix"), kFirstText));
    const auto object = descriptions().front();
    EXPECT_EQ(Attr::readBool(object.attributes, CKA_TOKEN), true);
    EXPECT_EQ(Attr::readBool(object.attributes, CKA_PRIVATE), false) << "public on a token whose default is public";
    expectUsers(token.readUsers(), kFirstText);

    // Besides comparing the new text, onlyDescription fails if the object from the first write is
    // still there.
    token.writeUsers(kSecond);
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("kestrix"), kSecondText));
    expectUsers(token.readUsers(), kSecondText);

    token.deleteUsers();
    EXPECT_TRUE(descriptions().empty());
    EXPECT_TRUE(token.readUsers().empty());
    token.deleteUsers(); // nothing there: no error
    EXPECT_FALSE(token.isUserLoggedIn());
}

TEST_F(TokenUsersObjectTest, AReplacedObjectKeepsItsApplicationTextAndAStoredTextIsParsed)
{
    // The reader accepts the trailing // comment and sees an empty list. The write that follows
    // replaces the whole value, so the comment is lost while "other-suite" stays.
    Token& token = make(withDescriptions({{"other-suite", "[] // kept by hand"}}));
    EXPECT_TRUE(token.readUsers().empty());
    token.writeUsers(kFirst);
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("other-suite"), kFirstText));

    // The object is swapped behind the live Token, which has just written kFirst. The new record
    // has a login and nothing else, so the parse error shows that readUsers goes back to the
    // stored value and doesn't answer from what it wrote.
    directory().updateToken(kToken, [](TokenState& state) {
        state.objects.clear();
        state.addObject(storedDescription("kestrix", R"([{"login":"alice"}])"));
    });
    EXPECT_THROW(token.readUsers(), TokenUsersDescParseError);
}

TEST_F(TokenUsersObjectTest, TwoObjectsAreAmbiguousUntilTheNextWriteOrDelete)
{
    // Both texts are valid on their own, so it is the number of objects that readUsers refuses.
    Token& token = make(withDescriptions({{"first-app", kFirstText}, {"second-app", kSecondText}}));
    try {
        token.readUsers();
        ADD_FAILURE() << "two objects were read";
    } catch (const BadTokenContent& error) {
        EXPECT_STREQ(error.what(), kAmbiguous);
        EXPECT_EQ(error.userMessage(), kAmbiguous);
    }

    // With two old objects the new one takes the application text of the first, "first-app", and
    // both old ones are destroyed.
    token.writeUsers(kSecond);
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("first-app"), kSecondText));
    expectUsers(token.readUsers(), kSecondText);

    directory().updateToken(kToken, [](TokenState& state) { state.addObject(storedDescription("x", "[]")); });
    EXPECT_THROW(token.readUsers(), BadTokenContent);
    token.deleteUsers();
    EXPECT_TRUE(descriptions().empty());

    // An empty description removes every copy.
    directory().updateToken(kToken, [](TokenState& state) {
        state.addObject(storedDescription("x", "[]"));
        state.addObject(storedDescription("y", "[]"));
    });
    // An empty list acts as a deletion: no object holding "[]" is left, and having two objects is
    // no obstacle.
    token.writeUsers({});
    EXPECT_TRUE(descriptions().empty());
}

TEST_F(TokenUsersObjectTest, AFailedDestructionKeepsTheNewObjectAndSaysSoInOneLine)
{
    Token& token = make(withDescriptions({{"kestrix", kFirstText}}));
    // With 1, 1 the first destruction fails and later ones work, which the last write of this test
    // depends on.
    directory().addFault("C_DestroyObject", CKR_DEVICE_ERROR, 1, 1);

    KestrixTest::CaptureFd standardError(STDERR_FILENO, KestrixTest::CaptureFd::Target::File);
    // No exception is expected: the new text is already stored by now, so the failed destruction
    // is only printed.
    token.writeUsers(kSecond);
    EXPECT_EQ(standardError.finish(), "PKCS11: CKR_DEVICE_ERROR\n");

    const auto both = descriptions();
    // An ASSERT, because the next lines index both[0] and both[1].
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(textOf(both[0], CKA_VALUE), kFirstText);
    // Old text first and new text second prove that creation came before destruction. In the
    // opposite order, a failed destruction would leave only the old object.
    EXPECT_EQ(textOf(both[1], CKA_VALUE), kSecondText);
    EXPECT_THROW(token.readUsers(), BadTokenContent);

    // The next write clears both.
    token.writeUsers(kSecond);
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("kestrix"), kSecondText));
}

TEST_F(TokenUsersObjectTest, AFailedCreationOrTextKeepsTheOldDescription)
{
    Token& token = make(withDescriptions({{"kestrix", kFirstText}}));
    const std::string refusedCreation = directory().addFault("C_CreateObject", CKR_DEVICE_ERROR, 1, 0);
    KestrixTest::CaptureFd standardError(STDERR_FILENO, KestrixTest::CaptureFd::Target::File);
    EXPECT_THROW(token.writeUsers(kSecond), TokenCritical);
    directory().removeFault(refusedCreation);
    // "\xc3" opens a two-byte UTF-8 sequence that never ends, so the JSON library refuses to write
    // it. The creation fault is already removed, so the exception can only come from the text, and
    // it leaves writeUsers as the library's own type.
    EXPECT_THROW(token.writeUsers({TokenUserDesc{"\xc3", HostId{"H"}, AuthType::Cert, DisconnectAction::Lock, {}}}),
                 nlohmann::json::type_error);
    // Both failures are thrown and neither is printed, unlike the failed destruction in the test
    // above.
    EXPECT_EQ(standardError.finish(), "");
    EXPECT_EQ(onlyDescription(), std::make_pair(std::string("kestrix"), kFirstText));

    // Nothing to write on a token without the object: nothing is created.
    token.deleteUsers();
    // The fault acts as a tripwire: any attempt to create an object would now make the empty write
    // throw.
    directory().addFault("C_CreateObject", CKR_DEVICE_ERROR, 1, 0);
    token.writeUsers({});
    EXPECT_TRUE(descriptions().empty());
}

TEST_F(TokenUsersObjectTest, ReadAndWriteTranslateFailuresDeleteOnlyTheSessionsOpening)
{
    Token& token = make(withDescriptions({{"kestrix", kFirstText}, {"kestrix", kSecondText}}));
    const std::string noSession = directory().addFault("C_OpenSession", CKR_DEVICE_ERROR, 1, 0);
    // In deleteUsers a failure to open the session becomes TokenCritical, while the later failures
    // in this test come through as the PKCS#11 library's DeviceErrorException.
    EXPECT_THROW(token.deleteUsers(), TokenCritical);
    directory().removeFault(noSession);

    // With 1, 0 the fault lasts until it is removed, so all three calls below meet it.
    const std::string noSearch = directory().addFault("C_FindObjectsInit", CKR_DEVICE_ERROR, 1, 0);
    EXPECT_THROW(token.readUsers(), TokenCritical);
    EXPECT_THROW(token.writeUsers(kFirst), TokenCritical);
    EXPECT_THROW(token.deleteUsers(), vondrel::pkcs11::DeviceErrorException);
    directory().removeFault(noSearch);

    // The second destruction fails: the first object is gone, the second stays.
    directory().addFault("C_DestroyObject", CKR_DEVICE_ERROR, 2, 1);
    EXPECT_THROW(token.deleteUsers(), vondrel::pkcs11::DeviceErrorException);
    const auto left = descriptions();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(textOf(left[0], CKA_VALUE), kSecondText);
}

TEST_F(TokenUsersObjectTest, Pkcs11ToolReadsTheStoredBytes)
{
#ifdef KESTRIX_SANITIZED
    GTEST_SKIP() << "pkcs11-tool cannot load the module built with sanitizers";
#endif
    Token& token = make(withDescriptions({{"kestrix", kFirstText}}));
    token.writeUsers(kSecond);
    // The fixture's state directory reaches the tool through the environment.
    const KestrixTest::TempDir output;
    // The tool loads the module in a process of its own, so it can only see what the write has
    // left in the state directory.
    const auto read = KestrixTest::run({"pkcs11-tool", "--module", TestToken::builtModulePath().string(),
                                        "--read-object", "--type", "data", "--label", "publicAuthDesc",
                                        "--output-file", (output / "value").string()});
    ASSERT_EQ(read.status, 0) << read.output;
    // The value is taken from a file and not from the tool's output, which keeps its messages out
    // of the compared bytes.
    EXPECT_EQ(Utils::readFile(output / "value"), kSecondText);
}

} // namespace
} // namespace Kestrix
