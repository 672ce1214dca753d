// The one guard of every entry point: fault settings first, then the work,
// with every exception mapped to a CK_RV so that nothing leaves the module.
#pragma once

#include <new>

#include <openssl/err.h>

#include "testtoken/module/FaultInjector.h"
#include "testtoken/module/Failure.h"

namespace TestToken {

template <class Work>
CK_RV guarded(const char* function, Work&& work) noexcept
{
    // What OpenSSL reports inside the module stays there: the application
    // shares the library and its error queue.
    ERR_set_mark();
    struct PopErrors {
        ~PopErrors() { ERR_pop_to_mark(); }
    } popErrors;
    try {
        const FaultInjector::CallPlan plan = FaultInjector::instance().onCall(function);
        if (plan.result)
            return *plan.result;
        if (!plan.blockedBy.empty())
            FaultInjector::instance().waitWhileBlocked(plan);
        const CK_RV rv = work();
        FaultInjector::instance().afterCall(plan);
        return rv;
    } catch (const Failure& failure) {
        return failure.rv;
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

} // namespace TestToken
