/*
 * Gives each test its own state directory and a module loaded over it, and wraps the PKCS #11
 * calls that tests repeat. The constructor only loads the module; start, or initialize after a
 * test has set up the directory itself, makes it ready for calls. Most helpers record a failed
 * call as a test failure and carry on, while login hands its result back to the caller.
 */
#include "ModuleFixture.h"

#include <cstdlib>
#include <cstring>

#include "testtoken/control/ModuleInstall.h"

namespace TestToken {

std::vector<CK_ATTRIBUTE> templateOf(AttributeValues& values)
{
    std::vector<CK_ATTRIBUTE> attributes;
    // An empty value becomes a null pointer with length 0. The loop binds by reference, because
    // pointers into copies would dangle.
    for (auto& [type, value] : values)
        attributes.push_back({type, value.empty() ? nullptr : value.data(), value.size()});
    return attributes;
}

ModuleFixture::ModuleFixture()
    : directory_(ModuleDirectory::create(temporary_.path() / "state", Presets::belmoLibrary()))
{
    ::setenv("KESTRIX_TESTTOKEN_DIR", directory_.root().c_str(), 1);
    // Loaded after the variable is set, so the module can find this test's directory from its
    // first call on.
    module_ = std::make_unique<LoadedModule>(builtModulePath());
}

ModuleFixture::~ModuleFixture()
{
    // The flag follows only initialize and finalize. A test that calls C_Initialize directly must
    // also call C_Finalize itself.
    if (initialized_)
        p11()->C_Finalize(nullptr);
    module_.reset();
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
}

void ModuleFixture::start(const TokenState& token, const LibraryConfig& library)
{
    directory_.setLibrary(library);
    directory_.addToken(kToken, token);
    directory_.insert(0, kToken);
    initialize();
}

void ModuleFixture::initialize()
{
    // On failure the assertion leaves the function here, so the flag stays false and the
    // destructor does not finalise.
    ASSERT_EQ(p11()->C_Initialize(nullptr), CKR_OK);
    initialized_ = true;
}

void ModuleFixture::finalize()
{
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    initialized_ = false;
}

CK_SESSION_HANDLE ModuleFixture::openSession(CK_SLOT_ID slot, bool readWrite)
{
    CK_SESSION_HANDLE session = 0;
    // PKCS #11 requires CKF_SERIAL_SESSION on every session, read-only ones included.
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    EXPECT_EQ(p11()->C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
    return session;
}

CK_RV ModuleFixture::login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string& pin)
{
    // C_Login takes a non-const pointer, so it gets a copy of the PIN.
    std::string copy = pin;
    return p11()->C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), copy.size());
}

CK_STATE ModuleFixture::sessionState(CK_SESSION_HANDLE session)
{
    CK_SESSION_INFO info{};
    EXPECT_EQ(p11()->C_GetSessionInfo(session, &info), CKR_OK);
    return info.state;
}

CK_TOKEN_INFO ModuleFixture::tokenInfo(CK_SLOT_ID slot)
{
    CK_TOKEN_INFO info{};
    EXPECT_EQ(p11()->C_GetTokenInfo(slot, &info), CKR_OK);
    return info;
}

std::vector<CK_OBJECT_HANDLE> ModuleFixture::find(CK_SESSION_HANDLE session, AttributeValues searchTemplate)
{
    auto attributes = templateOf(searchTemplate);
    std::vector<CK_OBJECT_HANDLE> found;
    EXPECT_EQ(p11()->C_FindObjectsInit(session, attributes.data(), attributes.size()), CKR_OK);
    CK_OBJECT_HANDLE batch[16];
    CK_ULONG count = 0;
    // Reads until a batch comes back empty: 20 matches take three calls, returning 16, 4 and 0.
    do {
        EXPECT_EQ(p11()->C_FindObjects(session, batch, 16, &count), CKR_OK);
        found.insert(found.end(), batch, batch + count);
    } while (count > 0);
    EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
    return found;
}

Bytes ModuleFixture::attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    CK_ATTRIBUTE attribute{type, nullptr, 0};
    EXPECT_EQ(p11()->C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    // This marker is the largest CK_ULONG, so it must be caught before it is used as a buffer
    // size.
    if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return {};
    Bytes value(attribute.ulValueLen);
    attribute.pValue = value.data();
    EXPECT_EQ(p11()->C_GetAttributeValue(session, object, &attribute, 1), CKR_OK);
    return value;
}

CK_OBJECT_HANDLE ModuleFixture::createObject(CK_SESSION_HANDLE session, AttributeValues values)
{
    auto attributes = templateOf(values);
    CK_OBJECT_HANDLE object = 0;
    EXPECT_EQ(p11()->C_CreateObject(session, attributes.data(), attributes.size(), &object), CKR_OK);
    return object;
}

std::vector<CK_BYTE> ModuleFixture::extendedInfoBytes(CK_SLOT_ID slot)
{
    // The 0xEE filling lets a test tell bytes the entry left alone from bytes it set to zero. The
    // first word carries the record's size into the call.
    std::vector<CK_BYTE> record(256, 0xEE);
    const CK_ULONG size = 256;
    std::memcpy(record.data(), &size, sizeof size);
    auto get = extendedEntry<vondrel::pkcs11::vendor::ExtendedGetTokenInfo>(module_->extendedList(), 2);
    EXPECT_EQ(get(slot, reinterpret_cast<vondrel::pkcs11::ExtendedTokenInfo*>(record.data())), CKR_OK);
    return record;
}

CK_ULONG ModuleFixture::wordAt(const std::vector<CK_BYTE>& record, std::size_t offset)
{
    CK_ULONG word = 0;
    // Copied rather than cast, so the offset need not be aligned; a whole CK_ULONG must fit
    // between it and the end of the record.
    std::memcpy(&word, record.data() + offset, sizeof word);
    return word;
}

} // namespace TestToken
