// main() of the test programs that drive PAM through pam_wrapper: the
// wrapper must be preloaded when the process starts, so the program starts
// itself again with it. Sanitizer builds need two more switches: the
// wrapper comes before the sanitizer runtime, and it must not load libpam
// with RTLD_DEEPBIND (Debian's 1.1.4 reads that switch under the name
// UID_WRAPPER_DISABLE_DEEPBIND). The leak checker is told about the leaks
// of libpam and pam_chatty, whose frames can only be named while the
// module stays mapped. libcrypt is preloaded too: the sanitizer's crypt()
// interceptor finds the real function only when libcrypt is there at start,
// before pam_unix brings it in.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr const char* kRestarted = "KESTRIX_PAM_WRAPPER_RESTARTED";

std::string withEntry(const char* variable, const std::string& entry, const char* separator)
{
    const char* current = std::getenv(variable);
    return current != nullptr && *current != '\0' ? std::string(current) + separator + entry : entry;
}

} // namespace

int main(int argc, char** argv)
{
    if (dlsym(RTLD_DEFAULT, "pam_wrapper_enabled") == nullptr) {
        if (std::getenv(kRestarted) != nullptr) {
            std::fprintf(stderr, "libpam_wrapper.so could not be preloaded\n");
            return 1;
        }
        ::setenv(kRestarted, "1", 1);
        ::setenv("LD_PRELOAD", withEntry("LD_PRELOAD", "libpam_wrapper.so:libcrypt.so.1", ":").c_str(), 1);
        ::setenv("PAM_WRAPPER", "1", 1);
        ::setenv("PAM_WRAPPER_DISABLE_DEEPBIND", "1", 1);
        ::setenv("UID_WRAPPER_DISABLE_DEEPBIND", "1", 1);
        ::setenv("ASAN_OPTIONS", withEntry("ASAN_OPTIONS", "verify_asan_link_order=0", ":").c_str(), 1);
        ::setenv("LSAN_OPTIONS",
                 withEntry("LSAN_OPTIONS", "suppressions=" KESTRIX_PAM_LSAN_SUPPRESSIONS, ":").c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    dlopen(KESTRIX_PAM_WRAPPER_MODULES "/pam_chatty.so", RTLD_NOW | RTLD_NODELETE);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
