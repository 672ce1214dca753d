/*
 * Interposes pam_end: counts the call, keeps its status in one shared record, then hands both
 * arguments to the next definition dlsym finds.
 */
#include "PamEndSpy.h"

#include <dlfcn.h>

#include <security/pam_appl.h>

PamEndRecord& pamEndRecord()
{
    static PamEndRecord record;
    return record;
}

extern "C" int pam_end(pam_handle_t* handle, int status)
{
    using PamEnd = int (*)(pam_handle_t*, int);
    static const auto next = reinterpret_cast<PamEnd>(dlsym(RTLD_NEXT, "pam_end"));
    ++pamEndRecord().calls;
    pamEndRecord().lastStatus = status;
    return next(handle, status);
}
