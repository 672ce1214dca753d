#include "PamSssWrapper.h"

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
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

// sssd tells which certificate it took; the user chose nothing, so it is
// not shown.
bool isSelectionNotice(const char* text)
{
    static const std::regex notice("^Certificate.*selected$");
    return std::regex_match(text, notice);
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
               if (!isSelectionNotice(text)) {
                   outer.info(text);
               }
           },
           [&outer](const char* text) { outer.error(text); },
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
