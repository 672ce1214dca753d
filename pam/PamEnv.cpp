/*
 * Copies one PAM handle's environment into another through a temporary list, which its owner class
 * wipes and frees on every way out.
 */
#include "PamEnv.h"

#include <cstdlib>
#include <cstring>

#include "core/PamExceptions.h"

namespace Pam {

namespace {

// pam_getenvlist's copy: every entry and the list are the caller's.
class EnvList {
public:
    // The list must not be null, because the destructor walks it; copyPamEnv checks before
    // constructing.
    explicit EnvList(char** entries) noexcept : entries_(entries) {}
    EnvList(const EnvList&) = delete;
    EnvList& operator=(const EnvList&) = delete;
    ~EnvList()
    {
        for (char** entry = entries_; *entry != nullptr; ++entry) {
            ::explicit_bzero(*entry, std::strlen(*entry));
            std::free(*entry);
        }
        std::free(entries_);
    }

    char** begin() const noexcept { return entries_; }

private:
    char** entries_;
};

} // namespace

void copyPamEnv(pam_handle_t* from, pam_handle_t* to)
{
    char** entries = pam_getenvlist(from);
    if (entries == nullptr) {
        throw PamCodeException(PAM_SESSION_ERR, "Can't retrieve env vars");
    }
    const EnvList list(entries);
    for (char** entry = list.begin(); *entry != nullptr; ++entry) {
        // Nothing is rolled back: if the third put fails, the first two variables stay in the
        // target.
        if (const int code = pam_putenv(to, *entry); code != PAM_SUCCESS) {
            throw PamCodeException(code, to);
        }
    }
}

} // namespace Pam
