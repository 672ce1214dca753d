// The host the logon benchmark runs on, set up inside the test sandbox as
// an administrator would: two local "certonly" accounts registered with
// the token model (one on a SoftHSM2 RSA token behind the forwarding
// module, one on the test token module's maker token with a GOST 256 key),
// the first also set up for Debian's pam_p11 on the same token and key,
// the PAM services of both modules, and the log collector running.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "LogCollector.h"
#include "testtoken/control/ModuleDirectory.h"

namespace bench {

class LogonHost {
public:
    static constexpr const char* kRsaUser = "bench-rsa";
    static constexpr const char* kGostUser = "bench-gost";
    static constexpr const char* kPin = "12345678";
    static constexpr const char* kWrongPin = "11111111";
    // pam_kestrix first, then pam_unix, as the suite's stacks have it.
    static constexpr const char* kKestrixService = "kestrix-bench";
    // pam_p11 as its documentation sets it up, before the same pam_unix.
    static constexpr const char* kP11Service = "p11-bench";

    // Throws std::runtime_error naming the step that failed.
    LogonHost();
    LogonHost(const LogonHost&) = delete;
    LogonHost& operator=(const LogonHost&) = delete;
    ~LogonHost();

    // The vendor library directory then holds that token's library alone:
    // both play the maker's library, and the scan keeps one per maker.
    void offerRsaToken() const;
    void offerGostToken() const;

private:
    void registerAccounts();
    void setUpPamP11(const std::string& certificate) const;
    static void writeServices();

    std::filesystem::path state_;
    std::optional<TestToken::ModuleDirectory> testToken_;
    std::optional<KestrixTest::LogCollector> logCollector_;
};

} // namespace bench
