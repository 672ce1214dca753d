#include "standalone/StandalonePin.h"

#include "base/OsslPtr.h"
#include "base/XtengErrors.h"

#include <openssl/bio.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace vdengine {

namespace {

constexpr size_t kPinCapacity = 4096;
constexpr const char* kPrompt = "Enter PKCS#11 token PIN: ";

using BioPtr = OsslPtr<BIO, BIO_free_all>;
using UiPtr = OsslPtr<UI, UI_free>;

// The first line of the file, line feed included when it has one; no
// state when the file cannot be read or is empty.
SecureHeapString readPinFile(const char* path)
{
    SecureHeapString line;
    // The stream's buffer holds what it read of the file: on the secure
    // heap too, wiped after the stream is closed.
    SecureHeapString streamBuffer;
    if (!line.resize(kPinCapacity) || !streamBuffer.resize(kPinCapacity))
        return SecureHeapString();
    int read = 0;
    {
        BioPtr bio(BIO_new(BIO_s_file()));
        FILE* stream = nullptr;
        if (!bio || BIO_read_filename(bio.get(), path) <= 0 || BIO_get_fp(bio.get(), &stream) <= 0
            || std::setvbuf(stream, streamBuffer.data(), _IOFBF, kPinCapacity) != 0)
            return SecureHeapString();
        read = BIO_gets(bio.get(), line.data(), static_cast<int>(kPinCapacity));
    }
    if (read <= 0 || !line.resize(static_cast<size_t>(read)))
        return SecureHeapString();
    return line;
}

// The PIN typed in through the caller's UI method (OpenSSL's default UI
// without one); no state when the prompt fails.
SecureHeapString promptPin(UI_METHOD* method, void* callbackData)
{
    SecureHeapString answer;
    // Room for the longest answer and the NUL that UI_set_result puts
    // after it.
    if (!answer.resize(kPinCapacity))
        return SecureHeapString();
    std::memset(answer.data(), 0, kPinCapacity + 1);
    UiPtr ui(UI_new_method(method));
    if (!ui)
        return SecureHeapString();
    if (callbackData != nullptr)
        UI_add_user_data(ui.get(), callbackData);
    if (UI_add_input_string(ui.get(), kPrompt, UI_INPUT_FLAG_DEFAULT_PWD, answer.data(), 1,
                            static_cast<int>(kPinCapacity))
            <= 0
        || UI_process(ui.get()) != 0)
        return SecureHeapString();
    ui.reset();
    if (!answer.resize(strnlen(answer.data(), kPinCapacity)))
        return SecureHeapString();
    return answer;
}

} // namespace

int load_pin(VD_ENG_P11_SESS* session, PinSources sources, UI_METHOD* ui, void* callbackData)
{
    CK_SESSION_INFO info{};
    if (!vd_eng_p11_sess_get_session_info(session, &info))
        return 0;
    if (info.state == CKS_RW_USER_FUNCTIONS)
        return 1;
    if (sources.pin.hasState() && sources.pinSourcePath.hasState()) {
        XTENG_RAISE(xteng::ambiguous_p11_uri);
        return 0;
    }
    SecureHeapString pin;
    if (sources.pin.hasState())
        pin = std::move(sources.pin);
    else if (sources.pinSourcePath.hasState())
        pin = readPinFile(sources.pinSourcePath.text());
    else
        pin = promptPin(ui, callbackData);
    if (!pin.hasState())
        return 0;
    const int loggedIn =
        vd_eng_p11_sess_login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
    pin.release();
    return loggedIn;
}

} // namespace vdengine
