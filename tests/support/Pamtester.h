// pamtester, the PAM client of the system, run from a test that drives PAM
// under pam_wrapper: it inherits the wrapper's settings and the service
// directory. pamtester is no sanitizer build, so a sanitized module needs
// the runtimes this process runs with loaded first.
#pragma once

#include <cstdlib>
#include <string>

#include "SanitizerRuntimes.h"
#include "Shell.h"

namespace KestrixTest {

// "pamtester <service> <user> <operations>", its answers to the prompts
// read from the input lines; the output and error streams together.
inline ShellResult pamtester(const std::string& service, const std::string& user, const std::string& operations,
                             const std::string& input = "")
{
    const char* preload = std::getenv("LD_PRELOAD");
    return shell("printf %s " + shellQuoted(input) + " | LD_PRELOAD=" +
                 shellQuoted(sanitizerRuntimes() + (preload != nullptr ? preload : "")) +
                 " ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 " KESTRIX_PAMTESTER " " + service + " " +
                 user + " " + operations + " 2>&1");
}

} // namespace KestrixTest
