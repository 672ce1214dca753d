// The module's object for one PAM handle, made on the first entry-point call
// for the handle and kept as its module data until libpam ends the handle.
// Every entry point of one transaction reaches the same object, so what an
// authentication found (the account, the logged-in token, the PIN) serves
// the later calls.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <security/pam_modules.h>

#include "AccountLookup.h"
#include "AuthDesc.h"
#include "PamService.h"
#include "PamWrapper.h"
#include "token/Application.h"

namespace Pam {

class PamModule {
public:
    // The handle's object, made now when the handle has none: with the
    // module logger installed as the process-wide logger and the process's
    // application object. Never null; failures throw.
    static PamModule& get(pam_handle_t* handle);

    // Module objects alive in the process. The application object and the
    // process-wide logger are shared by all of them and go with the last.
    static int liveObjects() noexcept;

    PamModule(const PamModule&) = delete;
    PamModule& operator=(const PamModule&) = delete;
    ~PamModule();

    int authenticate();
    int setcred();
    int acctMgmt();
    int openSession();
    int closeSession();
    int chauthtok(int flags);
    // The dialogue that replaces the token's initial PIN: up to three
    // attempts, the old PIN put back on the token when an attempt fails
    // after the change. Nothing in the prelim phase. Throws on failure.
    void changePin(int flags);

    Kestrix::Application& application() const noexcept { return *application_; }
    const std::shared_ptr<PamWrapper>& wrapper() const noexcept { return wrapper_; }
    std::optional<AuthDesc>& authDesc() noexcept { return authDesc_; }
    // The PAM user's account. With reuse, a stored failure of an earlier
    // lookup is raised again and a stored result returned, without touching
    // the tokens; otherwise, or with neither stored, the lookup runs now.
    // Its failure is stored before it leaves.
    AuthDesc& getAuthDesc(bool reuse);
    // Set by the last lookup: every failure of the account is a hard one.
    bool tokenRequired() const noexcept { return demand_.required; }
    // What the last lookup settled about the account's need of the token.
    const TokenDemand& tokenDemand() const noexcept { return demand_; }
    // The nested transaction of a strong-password or domain account, kept
    // from its authentication for the later calls; null when there is none.
    std::unique_ptr<PamService>& nestedService() noexcept { return nestedService_; }
    // Whether this object made the application object.
    bool ownsApplication() const noexcept { return ownsApplication_; }

private:
    PamModule(Kestrix::Application& application, std::shared_ptr<PamWrapper> wrapper, bool ownsApplication);

    // libpam's cleanup of the module data.
    static void cleanup(pam_handle_t* handle, void* data, int status);
    void installLogger() const;
    // setcred and the sessions: the nested service's operation, when the
    // account's token is logged in and there is one.
    int followNested(const char* stage, void (PamService::*operation)(), int failureCode);
    // The proof of the account whose token is logged in: the challenge, or
    // the nested stack. Throws on failure.
    void proveAccount(const AuthDesc& account, const std::string& user);
    void clearLoginInfoAfterFailedLookup(uid_t uid) noexcept;
    // Drops the PIN typed for a domain account, so that no later module of
    // the stack takes it for the password.
    void forgetTypedPin() noexcept;
    // PAM_ACCT_EXPIRED or PAM_PERM_DENIED for a local account the system
    // refuses, PAM_IGNORE when its shadow entry is out of reach, else
    // PAM_SUCCESS.
    int refuseStandingOfLocalAccount();
    // The strong password renewed through the nested stack; the account is
    // a strong-password one.
    int renewStrongPassword(const AuthDesc& account, int flags, bool pinChanged);
    bool loggerInstalled() const noexcept;

    // Destroyed in the reverse order: the account's token goes before the
    // adapter.
    Kestrix::Application* application_;
    std::shared_ptr<PamWrapper> wrapper_;
    std::optional<AuthDesc> authDesc_;
    std::exception_ptr authDescError_;
    // Holds a copy of the account, so it goes first.
    std::unique_ptr<PamService> nestedService_;
    TokenDemand demand_;
    // This handle's last authentication proved its account, of that user.
    bool authenticated_ = false;
    std::string authenticatedUser_;
    // Account management sent the stack to replace the token's initial
    // PIN: a change that does not happen must end the stack.
    bool pinChangeDemanded_ = false;
    bool ownsApplication_;
};

} // namespace Pam
