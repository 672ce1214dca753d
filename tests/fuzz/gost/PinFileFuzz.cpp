// The PIN file of a "pkcs11:" URI's pin-source: the input is the file,
// read by the engine's PIN loader before it logs in. A module that only
// answers C_GetSessionInfo (a public read/write session) and keeps what
// C_Login gets stands for the token. The PIN logged in with must be the
// file's first line with its line feed, as fgets reads it (at most 4095
// bytes, cut at a NUL); an empty one is no login at all.
#include "GostFuzzSupport.h"
#include "TempDir.h"

#include "standalone/StandalonePin.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

using namespace gostfuzz;

namespace {

// What the stand-in token saw of the last login.
struct Login {
    bool called = false;
    std::string pin;
};
Login lastLogin;

CK_RV getSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info)
{
    *info = CK_SESSION_INFO{};
    info->state = CKS_RW_PUBLIC_SESSION;
    info->flags = CKF_RW_SESSION | CKF_SERIAL_SESSION;
    return CKR_OK;
}

CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
    lastLogin.called = true;
    lastLogin.pin.assign(reinterpret_cast<const char*>(pin), length);
    return CKR_OK;
}

CK_FUNCTION_LIST standInModule()
{
    CK_FUNCTION_LIST functions{};
    functions.version = {2, 40};
    functions.C_GetSessionInfo = getSessionInfo;
    functions.C_Login = login;
    return functions;
}

CK_FUNCTION_LIST module = standInModule();

struct SessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};

// The PIN the file's bytes should give: the first line with its line feed,
// at most 4095 bytes, up to the first NUL.
std::string expectedPin(const uint8_t* data, size_t size)
{
    const uint8_t* end = std::min(data + size, data + 4095);
    const uint8_t* lineFeed = std::find(data, end, '\n');
    const uint8_t* lineEnd = lineFeed != end ? lineFeed + 1 : end;
    return std::string(data, std::find(data, lineEnd, '\0'));
}

const std::string& pinFilePath()
{
    static const KestrixTest::TempDir directory;
    static const std::string path = (directory / "pin").string();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        std::ofstream file(pinFilePath(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::unique_ptr<VD_ENG_P11_SESS, SessionFree> session(vd_eng_p11_sess_new(&module, 1, 0, nullptr));
    if (session == nullptr)
        finding("the stand-in token's session is refused");
    vdengine::SecureHeapString noPin;
    vdengine::OwnedString path;
    if (!path.assign(pinFilePath().c_str()))
        finding("no memory for the PIN file's path");
    lastLogin = Login{};
    const int loggedIn = vdengine::load_pin(session.get(), vdengine::PinSources{noPin, path}, nullptr, nullptr);

    const std::string expected = expectedPin(data, size);
    if (expected.empty() ? lastLogin.called || loggedIn != 0
                         : !lastLogin.called || loggedIn != 1 || lastLogin.pin != expected)
        finding("the PIN logged in with is not the file's first line");
    clearErrors();
    return 0;
}
