// The token library against SoftHSM2, a real third-party module: a fresh
// token per test, its objects made independently with pkcs11-tool.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Shell.h"
#include "SoftHsmConfig.h"
#include "TempDir.h"
#include "core/TokenErrorTranslation.h"
#include "pkcs11/Pkcs11.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"
#include "token/TokenExceptions.h"

namespace vondrel::pkcs11 {
namespace {

// Drives the library's module, token, session and object classes on a real token and checks the
// results against pkcs11-tool or direct calls of the module. SetUp creates the token; module() and
// session() load and open on first demand, and token() finds the token by its label.
// interposedSession() replaces the fixture's session with one over a patched copy of the module's
// function list, whose record functions note calls in the global gInterposer and pass them on.
// Tests read those records and set its failure fields. Sessions have to close before the module
// object goes.
constexpr const char* kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";
// SetUp gives the token this label, and both token() and the pkcs11-tool calls select it by the
// same one.
constexpr const char* kLabel = "kestrix-test";
// The PIN change test repeats this value as a plain literal in what it expects the module to
// receive, so the two have to change together.
const Utils::SecureString kUserPin = "123456";
const Utils::SecureString kSoPin = "12345678";

using Bytes = std::vector<unsigned char>;

using CommandResult = KestrixTest::ShellResult;

// The command's standard output and error.
CommandResult run(const std::string& command)
{
    // The redirection binds to the last command in the string. A for loop is one compound command,
    // so it is covered as a whole.
    return KestrixTest::shell(command + " 2>&1");
}

// The label field has a fixed size, is padded with blanks and has no terminator, so the length
// comes from sizeof. For "kestrix-test" the last non-blank is at index 11 and 12 characters are
// kept. An all-blank label gives npos, which wraps to 0 when 1 is added, and so an empty string.
std::string labelOf(const CK_TOKEN_INFO& info)
{
    const std::string label(reinterpret_cast<const char*>(info.label), sizeof info.label);
    return label.substr(0, label.find_last_not_of(' ') + 1);
}

// The interposed copy of SoftHSM2's function list: it records what the
// token library asks and can fail a chosen call.
struct Interposer {
    // The record functions call through this pointer, so it has to be set before a session uses
    // the patched list.
    CK_FUNCTION_LIST_PTR real = nullptr;
    // One entry per C_FindObjects call: the number of handles reported, or ~0 for a call failed on
    // purpose. Its size also serves as the call counter.
    std::vector<CK_ULONG> batches;
    // The CKA_ID values searched for, in order; a search without one adds nothing.
    std::vector<Bytes> searchedIds;
    int finalCalls = 0;
    int closeCalls = 0;
    int getAttributeCalls = 0;
    // Which C_FindObjects call to fail, counted from 1. Zero fails none, as the number of the
    // current call is at least 1.
    int failFindObjectsCall = 0;
    // Anything but CKR_OK is reported in place of the module's own result of ending a search.
    CK_RV finalResult = CKR_OK;
    // In the order the module receives them: old PIN, then new PIN.
    std::vector<std::string> setPinArguments;
};
// Global because the entries of a PKCS#11 function list are plain function pointers with no room
// for a context argument. So there is one record at a time, shared by all sessions over the
// patched list.
Interposer gInterposer;

CK_RV recordFindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR templ, CK_ULONG count)
{
    for (CK_ULONG index = 0; index < count; ++index) {
        if (templ[index].type == CKA_ID) {
            const auto* first = static_cast<const unsigned char*>(templ[index].pValue);
            // The bytes are copied, as the template belongs to the caller and may be gone once the
            // call returns.
            gInterposer.searchedIds.emplace_back(first, first + templ[index].ulValueLen);
        }
    }
    return gInterposer.real->C_FindObjectsInit(session, templ, count);
}

CK_RV recordFindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count)
{
    // The size before this call plus one is this call's number. With failFindObjectsCall at 2, the
    // first call sees 0 + 1 and goes through, and the second sees 1 + 1 and fails.
    if (static_cast<int>(gInterposer.batches.size()) + 1 == gInterposer.failFindObjectsCall) {
        // The failed call needs an entry too, or the count would stand still and every later call
        // would fail as well.
        gInterposer.batches.push_back(~0UL);
        return CKR_DEVICE_ERROR;
    }
    const CK_RV rv = gInterposer.real->C_FindObjects(session, objects, max, count);
    gInterposer.batches.push_back(*count);
    return rv;
}

CK_RV recordFindObjectsFinal(CK_SESSION_HANDLE session)
{
    ++gInterposer.finalCalls;
    // The real search is ended even when a failure is to be reported. Left open, it would make the
    // session's next C_FindObjectsInit fail with an operation still active.
    const CK_RV rv = gInterposer.real->C_FindObjectsFinal(session);
    return gInterposer.finalResult != CKR_OK ? gInterposer.finalResult : rv;
}

CK_RV recordCloseSession(CK_SESSION_HANDLE session)
{
    // Counted before the module answers, so a second close of the same handle would show up even
    // if the module refused it.
    ++gInterposer.closeCalls;
    return gInterposer.real->C_CloseSession(session);
}

CK_RV recordGetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ,
                              CK_ULONG count)
{
    // Counts calls, not attributes: one call may carry a whole template.
    ++gInterposer.getAttributeCalls;
    return gInterposer.real->C_GetAttributeValue(session, object, templ, count);
}

CK_RV recordSetPin(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLen, CK_UTF8CHAR_PTR newPin,
                   CK_ULONG newLen)
{
    // PINs travel as pointer and length without a terminator, so the strings are built from both.
    gInterposer.setPinArguments = {std::string(reinterpret_cast<char*>(oldPin), oldLen),
                                   std::string(reinterpret_cast<char*>(newPin), newLen)};
    return gInterposer.real->C_SetPIN(session, oldPin, oldLen, newPin, newLen);
}

class SoftHsmTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the first tool runs and before module() loads the library, so that
        // both work on the token store of this test.
        KestrixTest::useOwnSoftHsmConfig(directory_.path());
        // --free takes a slot that has no token yet, so the slot number is not known here and the
        // token is looked up by label from then on.
        tool("softhsm2-util --init-token --free --label " + std::string(kLabel) + " --pin " +
             std::string(kUserPin) + " --so-pin " + std::string(kSoPin));
    }

    void TearDown() override
    {
        // The session goes first because closing it calls into the module, which has to be loaded
        // and initialised still.
        session_.reset();
        module_.reset();
    }

    std::string tool(const std::string& command)
    {
        const CommandResult result = run(command);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value. A failed command marks the test as failed, but the test runs on with whatever
        // output there was.
        EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
        return result.output;
    }

    // pkcs11-tool on the test token.
    std::string pkcs11Tool(const std::string& arguments)
    {
        return tool(std::string("pkcs11-tool --module ") + kSoftHsm + " --token-label " + kLabel + " " + arguments);
    }

    // Needed for private objects, which a token shows only to a logged-in user.
    std::string loggedInTool(const std::string& arguments)
    {
        return pkcs11Tool("--login --pin " + std::string(kUserPin) + " " + arguments);
    }

    std::filesystem::path file(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = directory_ / name;
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before a tool is given the path. A second call with the same name overwrites the file.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    std::filesystem::path makeCertificate()
    {
        const std::filesystem::path certificate = directory_ / "cert.der";
        // A self-signed certificate, written as DER for pkcs11-tool to store. -nodes leaves the
        // key unencrypted, so openssl asks for no passphrase.
        tool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=kestrix -days 1"
             " -keyout '" + (directory_ / "key.pem").string() + "' -outform DER -out '" + certificate.string() + "'");
        return certificate;
    }

    Pkcs11& module()
    {
        // Loaded on first use and not in the constructor, because the configuration made in SetUp
        // has to be in place by then.
        if (!module_) {
            module_ = std::make_shared<Pkcs11>(kSoftHsm);
        }
        return *module_;
    }

    // The test token: the one initialised token of the module.
    std::shared_ptr<Token> token()
    {
        for (const auto& slot : module().getSlotList(true)) {
            const std::shared_ptr<Token> candidate = slot->getToken();
            // SoftHSM2 also lists a slot whose token is not initialised, so the presence of a
            // token is not enough and the label decides.
            if (candidate && labelOf(candidate->getTokenInfo()) == kLabel) {
                return candidate;
            }
        }
        // FAIL would return without a value, which this function cannot do; the failure is
        // recorded and null goes back to the caller.
        ADD_FAILURE() << "test token not found";
        return nullptr;
    }

    Session& session()
    {
        // Returns whatever session is held, so after interposedSession() this gives the interposed
        // one.
        if (!session_) {
            session_.emplace(token()->openSession(CKF_RW_SESSION));
        }
        return *session_;
    }

    // A session through the interposed copy of the module's function list.
    Session& interposedSession()
    {
        // Counters, records and failure settings start afresh with each call, so a test sets its
        // failures after this, not before.
        gInterposer = {};
        gInterposer.real = module().getFunctionList();
        // The structure is copied, so the module's own list stays as it is and functions not
        // replaced below still lead straight to the module.
        interposed_ = *gInterposer.real;
        interposed_.C_FindObjectsInit = recordFindObjectsInit;
        interposed_.C_FindObjects = recordFindObjects;
        interposed_.C_FindObjectsFinal = recordFindObjectsFinal;
        interposed_.C_CloseSession = recordCloseSession;
        interposed_.C_GetAttributeValue = recordGetAttributeValue;
        interposed_.C_SetPIN = recordSetPin;
        interposedLists_.emplace(&interposed_, nullptr, nullptr);
        // token() works through the module's own list, so looking the token up leaves no trace in
        // the record. A session held before is destroyed by emplace.
        session_.emplace(*interposedLists_, token()->getSlotId(), CKF_RW_SESSION);
        return *session_;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // session goes before the lists it calls through, those before the module, and the directory
    // with the token's files last.
    KestrixTest::TempDir directory_;
    std::shared_ptr<Pkcs11> module_;
    CK_FUNCTION_LIST interposed_{};
    std::optional<FunctionLists> interposedLists_;
    std::optional<Session> session_;
};

TEST_F(SoftHsmTest, LoadsWithoutVendorListsAndListsItsSlots)
{
    EXPECT_TRUE(module().isInitialized());
    EXPECT_EQ(module().getExtendedFunctionList(), nullptr);
    EXPECT_EQ(module().getJcFunctionList(), nullptr);

    CK_INFO info{};
    module().getFunctionLists().getInfo(&info);
    // The field is padded with blanks and has no terminator, so only the first seven characters
    // are compared.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.manufacturerID), 7), "SoftHSM");

    const std::shared_ptr<Token> test = token();
    ASSERT_TRUE(test);
    EXPECT_EQ(test->getLibraryPath(), kSoftHsm);
    // Compares pointers: asking the slot again has to give the same Token object, not an equal new
    // one.
    EXPECT_EQ(module().getSlot(test->getSlotId())->getToken(), test);
    EXPECT_FALSE(test->hasExtendedFunctionList());
    // Without a vendor list these calls have to end in an exception instead of a call through a
    // null pointer.
    EXPECT_THROW(test->getExtendedTokenInfo(), FunctionNotSupportedException);
    EXPECT_THROW(test->getJcPinCounter(true), FunctionNotSupportedException);
    EXPECT_THROW(session().callExtendedSessionFunction(), FunctionNotSupportedException);
    EXPECT_TRUE(test->isMechanismSupported(CKM_SHA256));
    EXPECT_FALSE(test->isMechanismSupported(0x80000000UL | 0x1234));
    EXPECT_EQ(test->getKind(session()), TokenKind::unknown);

    // The description pkcs11-tool shows for the slot.
    const std::string listing = pkcs11Tool("--list-slots");
    std::smatch match;
    // The description is the rest of the slot line directly above the test token's label line. The
    // dot does not match a line break, so the description of another slot cannot be captured.
    ASSERT_TRUE(std::regex_search(listing, match, std::regex(R"(Slot \d+ \(0x[0-9a-f]+\): (.*)\n\s+token label\s+: )" +
                                                                 std::string(kLabel))));
    EXPECT_EQ(test->getSlotDescription(), match[1].str());
}

TEST_F(SoftHsmTest, TokenIdentifierIsTheSerialReadAsHexadecimal)
{
    const std::string listing = pkcs11Tool("--list-token-slots");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(listing, match, std::regex(R"(serial num\s+: ([0-9a-fA-F]+))")));
    // The shell does the conversion, independent of the library: at least ten decimal digits,
    // filled with zeros, so a serial of ff would give 0000000255. printf adds no newline, so the
    // output compares as it is.
    const CommandResult decimal = run("printf '%010u' 0x" + match[1].str());
    ASSERT_EQ(decimal.status, 0);
    EXPECT_EQ(token()->getId(), decimal.output);
}

TEST_F(SoftHsmTest, ASecondModuleObjectOnTheSamePathDoesNotOwnTheInitialisation)
{
    const std::shared_ptr<Token> test = token();
    {
        Pkcs11 second(kSoftHsm);
        EXPECT_TRUE(second.isInitialized());
        // Equal pointers show that both objects use one loaded copy of the module, and so share
        // its initialisation.
        EXPECT_EQ(second.getFunctionList(), module().getFunctionList());
        EXPECT_FALSE(second.getSlotList(true).empty());
    }
    // The first object's module is still initialised.
    EXPECT_EQ(labelOf(test->getTokenInfo()), kLabel);
    // Flags of 0 ask for no write access, hence the read-only state below.
    Session stillWorking = test->openSession(0);
    EXPECT_EQ(stillWorking.getState(), SessionState::publicRO);
}

TEST_F(SoftHsmTest, LoginLogoutAndPinChanges)
{
    Session& user = session();
    EXPECT_EQ(user.getState(), SessionState::publicRW);
    user.login(kUserPin, CKU_USER);
    EXPECT_EQ(user.getState(), SessionState::userRW);
    // The second login is refused but leaves the first in force, so the logout below still
    // succeeds.
    EXPECT_THROW(user.login(kUserPin, CKU_USER), UserAlreadyLoggedInException);
    user.logout();
    EXPECT_EQ(user.getState(), SessionState::publicRW);

    // The new PIN first, the old second.
    Session& interposed = interposedSession();
    // The session was replaced, so user is not used from here on. The earlier logout matters too:
    // login state belongs to the token and is shared by the sessions of one process.
    interposed.login(kUserPin, CKU_USER);
    interposed.setPin("654321", kUserPin);
    // setPin takes the new PIN first while C_SetPIN takes the old one first, so the record has to
    // show them swapped.
    EXPECT_EQ(gInterposer.setPinArguments, (std::vector<std::string>{"123456", "654321"}));
    interposed.logout();
    // Shows that the change took effect on the token, as the old PIN no longer opens it.
    EXPECT_THROW(interposed.login(kUserPin, CKU_USER), PinIncorrectException);
    interposed.login("654321", CKU_USER);
    interposed.logout();

    // The administrator sets a user PIN.
    interposed.login(kSoPin, CKU_SO);
    EXPECT_EQ(interposed.getState(), SessionState::soRW);
    // Needs the administrator's login and not the old user PIN; the login below shows that the new
    // one holds.
    interposed.initPin("111111");
    interposed.logout();
    interposed.login("111111", CKU_USER);
}

TEST_F(SoftHsmTest, WrongPinBecomesTheSuitesWrongPinError)
{
    try {
        try {
            session().login("000000", CKU_USER);
        } catch (...) {
            // The function takes no argument and works on the exception being handled, so it has
            // to be called inside a handler. What it throws leaves the inner try and reaches the
            // outer handler.
            Kestrix::translatePkcs11Exception();
        }
        FAIL() << "nothing thrown";
    } catch (const Kestrix::WrongPinError& error) {
        EXPECT_STREQ(error.what(), "Wrong PIN-code");
        // The module's return code survives the translation.
        EXPECT_EQ(error.code(), 0xA0u);
        EXPECT_EQ(error.userMessage(), "Wrong PIN-code");
    }
}

TEST_F(SoftHsmTest, SearchReadsSeventyObjectsInBatchesOfThirtyTwo)
{
    file("data.bin", "payload");
    // Without the exit the loop would report the status of its last run alone, and an earlier
    // failed write would show only as a wrong count later.
    tool("for i in $(seq 1 70); do pkcs11-tool --module " + std::string(kSoftHsm) + " --token-label " + kLabel +
         " --write-object '" + (directory_ / "data.bin").string() +
         "' --type data --label batch$i --application-label batch >/dev/null || exit 1; done");

    Session& search = interposedSession();
    const AttributeMap dataObjects(TypedAttribute<AttributeType::class_>(ObjectClass::data),
                                   TypedAttribute<AttributeType::application>("batch"));
    const std::vector<Object> found = search.findObjects(dataObjects);
    // 32 + 32 + 6 makes 70. The short batch does not end the search; only an empty one does, hence
    // the fourth call.
    EXPECT_EQ(gInterposer.batches, (std::vector<CK_ULONG>{32, 32, 6, 0}));
    EXPECT_EQ(gInterposer.finalCalls, 1);

    // The module's own order, fetched in one go.
    std::vector<CK_ATTRIBUTE> entries = dataObjects.toCkAttributes();
    // Room for more than the 70 expected, so that one call returns them all.
    std::vector<CK_OBJECT_HANDLE> direct(100);
    CK_ULONG count = 0;
    // A session holds one search at a time, so this succeeds only because findObjects ended its
    // own.
    ASSERT_EQ(gInterposer.real->C_FindObjectsInit(search.getHandle(), entries.data(), entries.size()), CKR_OK);
    ASSERT_EQ(gInterposer.real->C_FindObjects(search.getHandle(), direct.data(), direct.size(), &count), CKR_OK);
    ASSERT_EQ(gInterposer.real->C_FindObjectsFinal(search.getHandle()), CKR_OK);
    ASSERT_EQ(count, 70u);
    ASSERT_EQ(found.size(), 70u);
    for (std::size_t index = 0; index < found.size(); ++index) {
        EXPECT_EQ(found[index].getHandle(), direct[index]);
    }

    const AttributeMap values = found.front().getAttributeValues({AttributeType::value, AttributeType::label});
    const auto* value = static_cast<const TypedAttribute<AttributeType::value>*>(values.find(AttributeType::value));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value, (Bytes{'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
}

TEST_F(SoftHsmTest, FailingSearchCallsStillEndTheSearch)
{
    for (const char* label : {"one", "two"}) {
        pkcs11Tool("--write-object '" + file("d.bin", "x").string() + "' --type data --label " + label);
    }
    const AttributeMap dataObjects{TypedAttribute<AttributeType::class_>(ObjectClass::data)};

    Session& search = interposedSession();
    // The first call hands over both objects, and the failure hits the call that would have
    // returned the empty batch. What was already found is dropped with the exception.
    gInterposer.failFindObjectsCall = 2;
    EXPECT_THROW(search.findObjects(dataObjects), DeviceErrorException);
    // The search is ended although findObjects throws; otherwise the session could not start the
    // next one.
    EXPECT_EQ(gInterposer.finalCalls, 1);

    gInterposer.failFindObjectsCall = 0;
    gInterposer.batches.clear();
    // By the time the search is ended the handles are complete, so a failure there is written to
    // standard error and the result is still returned.
    gInterposer.finalResult = CKR_GENERAL_ERROR;
    testing::internal::CaptureStderr();
    const std::vector<Object> found = search.findObjects(dataObjects);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PKCS11: CKR_GENERAL_ERROR\n");
    EXPECT_EQ(found.size(), 2u);
    // Counts both searches, as the counter was not reset in between.
    EXPECT_EQ(gInterposer.finalCalls, 2);
}

TEST_F(SoftHsmTest, CertificatesAreFoundUnderTheIdOrItsSuffixes)
{
    const std::filesystem::path certificate = makeCertificate();
    // "ab_S" and "cd" as hexadecimal ids.
    pkcs11Tool("--write-object '" + certificate.string() + "' --type cert --id 61625f53 --label suffixed");
    pkcs11Tool("--write-object '" + certificate.string() + "' --type cert --id 6364 --label plain");

    Session& search = interposedSession();
    const auto [suffixed, suffixedId] = search.findCertificatesById({'a', 'b'});
    EXPECT_EQ(suffixed.size(), 1u);
    EXPECT_EQ(suffixedId, (Bytes{'a', 'b', '_', 'S'}));
    // The id as given comes first, then with _E, then with _S. The id returned is the one that
    // matched, so a caller can tell which form the token uses.
    EXPECT_EQ(gInterposer.searchedIds, (std::vector<Bytes>{{'a', 'b'}, {'a', 'b', '_', 'E'}, {'a', 'b', '_', 'S'}}));

    const auto [plain, plainId] = search.findCertificatesById({'c', 'd'});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plainId, (Bytes{'c', 'd'}));
    const AttributeMap label = plain.front().getAttributeValues({AttributeType::label});
    EXPECT_TRUE(label.find(AttributeType::label)->equals(TypedAttribute<AttributeType::label>("plain")));

    const auto [none, noneId] = search.findCertificatesById({'z'});
    EXPECT_TRUE(none.empty());
    // After no form has matched, the id comes back as it was given, without a suffix.
    EXPECT_EQ(noneId, Bytes{'z'});
}

TEST_F(SoftHsmTest, UnavailableAttributesAreLeftOutOfTheResult)
{
    loggedInTool("--keypairgen --key-type EC:prime256v1 --id 01 --label signing");
    Session& reader = interposedSession();
    // The key is a private object, so a search before the login would not find it.
    reader.login(kUserPin, CKU_USER);
    const std::vector<Object> keys = reader.findObjects(
        AttributeMap(TypedAttribute<AttributeType::class_>(ObjectClass::privateKey)));
    ASSERT_EQ(keys.size(), 1u);

    gInterposer.getAttributeCalls = 0;
    const AttributeMap read =
        keys.front().getAttributeValues({AttributeType::value, AttributeType::label, AttributeType::sensitive,
                                         AttributeType::label, AttributeType::modulus});
    // Five types were asked for. The value is withheld as sensitive, an EC key has no modulus, and
    // the label asked for twice counts once, which leaves label and sensitive.
    EXPECT_EQ(read.size(), 2u);
    EXPECT_EQ(read.find(AttributeType::value), nullptr);
    EXPECT_EQ(read.find(AttributeType::modulus), nullptr);
    EXPECT_TRUE(read.find(AttributeType::label)->equals(TypedAttribute<AttributeType::label>("signing")));
    EXPECT_TRUE(read.find(AttributeType::sensitive)->equals(TypedAttribute<AttributeType::sensitive>(true)));
    // One call for the lengths and one for the values, whatever the number of attributes.
    EXPECT_EQ(gInterposer.getAttributeCalls, 2);

    // Nothing the object has: one call, an empty map.
    gInterposer.getAttributeCalls = 0;
    EXPECT_EQ(keys.front().getAttributeValues({AttributeType::modulus, AttributeType::value}).size(), 0u);
    // With no length available there is nothing to fetch, so the second call is saved.
    EXPECT_EQ(gInterposer.getAttributeCalls, 1);
}

TEST_F(SoftHsmTest, ObjectsMadeHereAreSeenByPkcs11Tool)
{
    Session& writer = session();
    writer.login(kUserPin, CKU_USER);
    // token(true) stores the object on the token instead of in this session, so another process
    // can see it; private_(false) lets pkcs11-tool read it without a login.
    const Object made = writer.createObject(AttributeMap(
        TypedAttribute<AttributeType::class_>(ObjectClass::data), TypedAttribute<AttributeType::token>(true),
        TypedAttribute<AttributeType::private_>(false), TypedAttribute<AttributeType::label>("draft"),
        TypedAttribute<AttributeType::value>(Bytes{'[', ']'})));
    made.setAttributeValues(AttributeMap(TypedAttribute<AttributeType::label>("publicAuthDesc")));
    // Finding it under the new label shows that the change reached the token.
    EXPECT_EQ(pkcs11Tool("--read-object --type data --label publicAuthDesc"), "[]");

    CK_BYTE curve[] = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07}; // prime256v1
    // The mechanism takes no parameter; the curve is given by ecParams in the public key's
    // template.
    CK_MECHANISM generation{CKM_EC_KEY_PAIR_GEN, nullptr, 0};
    const auto [publicKey, privateKey] = writer.generateKeyPair(
        AttributeMap(TypedAttribute<AttributeType::token>(true),
                     TypedAttribute<AttributeType::ecParams>(Bytes(std::begin(curve), std::end(curve))),
                     TypedAttribute<AttributeType::label>("generated")),
        AttributeMap(TypedAttribute<AttributeType::token>(true), TypedAttribute<AttributeType::private_>(true),
                     TypedAttribute<AttributeType::sign>(true), TypedAttribute<AttributeType::label>("generated")),
        &generation);
    const std::string listed = loggedInTool("--list-objects");
    EXPECT_NE(listed.find("Public Key Object; EC"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Private Key Object; EC"), std::string::npos) << listed;
    const AttributeMap point = publicKey.getAttributeValues({AttributeType::ecPoint, AttributeType::keyType});
    EXPECT_TRUE(point.find(AttributeType::keyType)->equals(TypedAttribute<AttributeType::keyType>(KeyType::ec)));
    // An uncompressed point on this curve takes 1 + 32 + 32 = 65 bytes, so the bound holds with or
    // without an encoding around it.
    EXPECT_GT(point.find(AttributeType::ecPoint)->size(), 60u);

    writer.destroyObject(privateKey.getHandle());
    writer.destroyObject(made.getHandle());
    // Listed with a login, since without one the private key would be missing from the list in any
    // case. The public key was not destroyed and may still appear.
    const std::string remaining = loggedInTool("--list-objects");
    EXPECT_EQ(remaining.find("Private Key Object"), std::string::npos);
    EXPECT_EQ(remaining.find("publicAuthDesc"), std::string::npos);
}

TEST_F(SoftHsmTest, MovedSessionsCloseEachHandleOnce)
{
    Session& first = interposedSession();
    const CK_SESSION_HANDLE firstHandle = first.getHandle();
    {
        Session moved(std::move(first));
        // The invalid handle marks a session that owns nothing, which keeps its destructor from
        // closing the handle a second time.
        EXPECT_EQ(first.getHandle(), CK_INVALID_HANDLE);
        EXPECT_EQ(moved.getHandle(), firstHandle);
    }
    EXPECT_EQ(gInterposer.closeCalls, 1);
    session_.reset(); // the moved-from session closes nothing
    EXPECT_EQ(gInterposer.closeCalls, 1);

    // Assigning onto a session that is open closes its handle first.
    Session target(*interposedLists_, token()->getSlotId(), 0);
    // Both are opened through the patched list so that their closes are counted. As locals they
    // are gone before TearDown releases the module.
    Session source(*interposedLists_, token()->getSlotId(), 0);
    const CK_SESSION_HANDLE replaced = target.getHandle();
    target = std::move(source);
    // One close from the moved session above and one for the handle target held until now.
    EXPECT_EQ(gInterposer.closeCalls, 2);
    CK_SESSION_INFO info{};
    // The module itself is asked, so this shows that the replaced handle is really closed and not
    // just counted.
    EXPECT_EQ(gInterposer.real->C_GetSessionInfo(replaced, &info), CKR_SESSION_HANDLE_INVALID);
    EXPECT_NO_THROW(target.getSessionInfo());
}

} // namespace
} // namespace vondrel::pkcs11
