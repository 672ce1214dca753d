#include "PamModule.h"

#include <clocale>

#include "AccountLookup.h"
#include "PamLogger.h"
#include "core/Logger.h"

namespace Pam {

namespace {

// What the module objects of the process share. Several handles can be alive
// at once (a display manager's greeter and session, a screen locker's
// transactions): the application object made for the first must then stay
// while the others still hold tokens on its libraries, and goes with the
// last of them.
int liveModules = 0;
bool applicationMadeByModules = false;

PamLogger* installedPamLogger() noexcept
{
    return dynamic_cast<PamLogger*>(&Kestrix::logger());
}

} // namespace

PamModule::PamModule(Kestrix::Application& application, std::shared_ptr<PamWrapper> wrapper, bool ownsApplication)
    : application_(&application), wrapper_(std::move(wrapper)), ownsApplication_(ownsApplication)
{
}

PamModule::~PamModule() = default;

int PamModule::liveObjects() noexcept
{
    return liveModules;
}

PamModule& PamModule::get(pam_handle_t* handle)
{
    std::shared_ptr<PamWrapper> wrapper = makePamWrapper(handle);
    if (auto* existing = static_cast<PamModule*>(wrapper->getData())) {
        // Another handle's call may have put its own logger in place.
        if (!existing->loggerInstalled()) {
            existing->installLogger();
        }
        return *existing;
    }
    if (wrapper->service() == "lightdm") {
        // The greeter's prompts follow the session's language settings.
        std::setlocale(LC_ALL, "");
    }
    const bool applicationExisted = Kestrix::Application::isCreated();
    Kestrix::setLogger(std::make_unique<PamLogger>(wrapper));
    try {
        Kestrix::Application& application = Kestrix::Application::instance();
        // libpam owns the object from here on; the cleanup gives it back.
        std::unique_ptr<PamModule> module(new PamModule(application, wrapper, !applicationExisted));
        wrapper->setData(module.get(), &PamModule::cleanup);
        ++liveModules;
        applicationMadeByModules = applicationMadeByModules || !applicationExisted;
        return *module.release();
    } catch (...) {
        // Nothing may stay that speaks through this handle or that no
        // module object will destroy.
        if (!applicationExisted) {
            Kestrix::Application::destroy();
        }
        Kestrix::resetLogger();
        throw;
    }
}

void PamModule::cleanup(pam_handle_t*, void* data, int)
{
    try {
        std::unique_ptr<PamModule> module(static_cast<PamModule*>(data));
        const bool ownLogger = module->loggerInstalled();
        module.reset();
        --liveModules;
        if (liveModules == 0) {
            if (applicationMadeByModules) {
                Kestrix::Application::destroy();
                applicationMadeByModules = false;
            }
            Kestrix::resetLogger();
        } else if (ownLogger) {
            // It speaks through this handle, which libpam frees next; the
            // next call on a live handle installs that handle's logger.
            Kestrix::resetLogger();
        }
    } catch (...) {
        // Called from C: nothing may leave.
    }
}

void PamModule::installLogger() const
{
    Kestrix::setLogger(std::make_unique<PamLogger>(wrapper_));
}

bool PamModule::loggerInstalled() const noexcept
{
    const PamLogger* installed = installedPamLogger();
    return installed != nullptr && installed->wrapper() == wrapper_;
}

AuthDesc& PamModule::getAuthDesc(bool reuse)
{
    if (reuse) {
        if (authDescError_) {
            std::rethrow_exception(authDescError_);
        }
        if (authDesc_) {
            return *authDesc_;
        }
    }
    authDesc_.reset();
    authDescError_ = nullptr;
    demand_ = {};
    try {
        const std::string user = wrapper_->user();
        setLogUser(user);
        authDesc_ = lookUpAccount(*application_, *wrapper_, user, demand_);
        return *authDesc_;
    } catch (...) {
        authDescError_ = std::current_exception();
        throw;
    }
}

} // namespace Pam
