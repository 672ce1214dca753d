#include "PamSssWrapper.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "CertificateSelection.h"
#include "CurrentTokenFile.h"
#include "ModuleExceptions.h"
#include "core/PamPrompts.h"
#include "token/StrongPassword.h"
#include "token/Translation.h"
#include "utils/ScopeGuard.h"

namespace Pam {

namespace {

constexpr const char* kCertificateService = "kestrix-sss-cert";
constexpr const char* kPasswordService = "kestrix-sss-passwd";
constexpr const char* kGreeterExtensions = "GDM_SUPPORTED_PAM_EXTENSIONS";
constexpr const char* kTouchToken = "Touch the token when the LED starts blinking rapidly";

bool isCertificate(const AuthDesc& authDesc)
{
    return authDesc.tokenRecord.authType == Kestrix::AuthType::Cert;
}

// A message of the nested stack as far as the module passes it on: cut at
// kMaxNestedText, on a character boundary of UTF-8.
std::string_view boundedText(const char* text)
{
    const std::string_view whole(text, ::strnlen(text, kMaxNestedText + 1));
    if (whole.size() <= kMaxNestedText) {
        return whole;
    }
    // Back to the lead byte of the last character; it goes when the cut
    // falls inside it.
    std::size_t lead = kMaxNestedText;
    while (lead > 0 && kMaxNestedText - lead < 3 && (static_cast<unsigned char>(whole[lead - 1]) & 0xc0) == 0x80) {
        --lead;
    }
    const auto first = lead > 0 ? static_cast<unsigned char>(whole[lead - 1]) : 0;
    const std::size_t length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
    const bool split = lead > 0 && first >= 0xc0 && lead - 1 + length > kMaxNestedText;
    return whole.substr(0, split ? lead - 1 : kMaxNestedText);
}

// sssd's graphical-logon extensions are kept from it while it runs, so it
// talks to this module in plain prompts.
class WithoutGreeterExtensions {
public:
    WithoutGreeterExtensions()
    {
        if (const char* value = std::getenv(kGreeterExtensions)) {
            saved_ = value;
            ::unsetenv(kGreeterExtensions);
        }
    }
    WithoutGreeterExtensions(const WithoutGreeterExtensions&) = delete;
    WithoutGreeterExtensions& operator=(const WithoutGreeterExtensions&) = delete;
    // A value set meanwhile stays.
    ~WithoutGreeterExtensions()
    {
        if (saved_) {
            ::setenv(kGreeterExtensions, saved_->c_str(), 0);
        }
    }

private:
    std::optional<std::string> saved_;
};

// Any failure of the base behaviour becomes the sssd stack's error.
template <typename Call>
auto converted(Call&& call)
{
    try {
        return call();
    } catch (...) {
        throw PamSssException();
    }
}

} // namespace

PamSssWrapper::PamSssWrapper(std::shared_ptr<PamWrapper> wrapper, const AuthDesc& authDesc)
    : PamService(std::move(wrapper), authDesc)
{
    PamWrapper& outer = this->wrapper();
    const std::shared_ptr<Kestrix::Token> token = authDesc.token;
    const Kestrix::Token::ObjectId objectId = authDesc.tokenRecord.objectId;
    start(isCertificate(authDesc) ? kCertificateService : kPasswordService,
          {[&outer](const char* text) {
               // sssd tells which certificate it took; the user chose
               // nothing, so it is not shown.
               if (!isSelectionNotice(text)) {
                   outer.info(boundedText(text));
               }
           },
           [&outer](const char* text) { outer.error(boundedText(text)); },
           [token, objectId](const char* prompt) {
               return selectCertificate(prompt, token->certificateLabel(objectId));
           },
           [](const char*) { return Utils::SecureString(); }});
}

void PamSssWrapper::authenticate()
{
    converted([this] {
        const bool certificate = isCertificate(authDesc());
        const Utils::SecureString secret =
            certificate ? wrapper().pin(false)
                        : Kestrix::getStrongPassword(*authDesc().token, authDesc().tokenRecord.objectId);
        if (!certificate) {
            authenticateWith(secret, false);
            return;
        }
        if (::geteuid() != 0) {
            // The file is root's, for the whole host: a caller that is not
            // root (the lock screen's unlock runs as the user) names no
            // token, and the wrapper takes the only one there is.
            authenticateWith(secret, true);
            return;
        }
        writeCurrentTokenFile(authDesc().token->id());
        const Utils::ScopeGuard removeFile([] { removeCurrentTokenFile(); });
        authenticateWith(secret, true);
    });
}

void PamSssWrapper::authenticateWith(const Utils::SecureString& secret, bool certificate)
{
    // The strong password never goes to a PIN prompt, nor the PIN to a
    // password prompt.
    answerSecretPrompts([secret, certificate](const char* prompt) {
        if (isPasswordPrompt(prompt) == certificate) {
            throw PamCodeException(PAM_CONV_ERR, "Expected another type of auth token");
        }
        return secret;
    });
    const WithoutGreeterExtensions withoutExtensions;
    if (certificate && authDesc().token->needsTouchConfirmation()) {
        wrapper().info(Kestrix::tr(kTouchToken));
    }
    client().authenticate();
}

void PamSssWrapper::setcred()
{
    converted([this] { PamService::setcred(); });
}

void PamSssWrapper::openSession()
{
    converted([this] { PamService::openSession(); });
}

void PamSssWrapper::closeSession()
{
    converted([this] { PamService::closeSession(); });
}

int PamSssWrapper::chauthtok(int flags)
{
    return converted([this, flags] { return PamService::chauthtok(flags); });
}

int PamSssWrapper::acctMgmt()
{
    return converted([this] { return PamService::acctMgmt(); });
}

} // namespace Pam
