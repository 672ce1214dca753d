// A host program that makes the application while the crypto library's
// allocations fail, one at a time, at every allocation that making it does.
// After each failure there must be no application and no engine, and the
// next attempt, with nothing failing, must start the engine and stop it
// again. Prints how many attempts failed with each message; exits 0 when all
// went right, else 1 with the fault on standard error.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "core/KestrixException.h"
#include "token/Application.h"
#include "vd_engine.h"

namespace {

using Kestrix::Application;

long allocations = 0;
long failingAllocation = -1;  // the number of the allocation that fails; -1: none

bool failsNow()
{
    return allocations++ == failingAllocation;
}

void* allocate(std::size_t size, const char*, int)
{
    return failsNow() ? nullptr : std::malloc(size);
}

void* reallocate(void* block, std::size_t size, const char*, int)
{
    return failsNow() ? nullptr : std::realloc(block, size);
}

void release(void* block, const char*, int)
{
    std::free(block);
}

// The engine's digests are there exactly while it is the default engine.
bool engineServes()
{
    return EVP_get_digestbyname("md_gost12_256") != nullptr;
}

// The names of digests and ciphers in the crypto library's table: the
// engine's must go with it, or they would point at methods it freed.
std::size_t methodNames()
{
    std::size_t count = 0;
    for (const int type : {OBJ_NAME_TYPE_MD_METH, OBJ_NAME_TYPE_CIPHER_METH}) {
        OBJ_NAME_do_all(type, [](const OBJ_NAME*, void* total) { ++*static_cast<std::size_t*>(total); }, &count);
    }
    return count;
}

int fail(const std::string& what)
{
    std::cerr << what << std::endl;
    return 1;
}

int run()
{
    // Once per process the crypto library makes what it then keeps (locks,
    // tables, error strings); a failure there stays for the process's life
    // by the library's own rule. One start and stop first makes all of it.
    Application::instance();
    Application::destroy();
    // The first lookups add the library's own names.
    EVP_get_digestbyname("sha256");
    EVP_get_cipherbyname("aes-128-cbc");
    const std::size_t namesWithoutEngine = methodNames();
    const long before = allocations;
    Application::instance();
    const long perStart = allocations - before;
    Application::destroy();
    if (perStart == 0) {
        return fail("making the application allocated nothing");
    }

    std::map<std::string, int> failures;
    for (long n = 0; n < perStart; ++n) {
        const std::string round = "allocation " + std::to_string(n) + ": ";
        failingAllocation = allocations + n;
        try {
            Application::instance();
        } catch (const Kestrix::OpensslError& error) {
            ++failures[error.what()];
            if (Application::isCreated()) {
                return fail(round + "an application is left after \"" + error.what() + "\"");
            }
            if (vd_eng_get_engine() != nullptr || methodNames() != namesWithoutEngine) {
                return fail(round + "the engine or its names are left after \"" + error.what() + "\"");
            }
        }
        failingAllocation = -1;
        Application::destroy();
        ERR_clear_error();

        try {
            Application::instance();
        } catch (const std::exception& error) {
            return fail(round + "the next start failed: " + error.what());
        }
        if (!engineServes()) {
            return fail(round + "the next start has no engine");
        }
        Application::destroy();
        if (engineServes() || methodNames() != namesWithoutEngine) {
            return fail(round + "the engine or its names stay after destroy");
        }
    }
    for (const auto& [message, count] : failures) {
        std::cout << message << ": " << count << '\n';
    }
    return 0;
}

} // namespace

int main()
{
    // Before the crypto library allocates anything.
    if (CRYPTO_set_mem_functions(allocate, reallocate, release) == 0) {
        return fail("the crypto library allocated before main");
    }
    try {
        return run();
    } catch (const std::exception& error) {
        return fail(std::string("unexpected: ") + error.what());
    }
}
