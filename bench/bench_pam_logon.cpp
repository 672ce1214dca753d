// The wall time of one whole `pamtester <service> <user> authenticate` of a
// local "certonly" account: pam_kestrix on a SoftHSM2 RSA token (behind the
// test forwarding module) and on the test token module's maker token with a
// GOST 256 key, beside Debian's pam_p11 on the same SoftHSM2 token and key.
// Each run is a new process, as every logon is: module load, token scan,
// PIN login, the signature check. Runs inside the test sandbox (as root),
// which it starts itself; repetitions give the median and the spread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Pamtester.h"
#include "SandboxRestart.h"
#include "Shell.h"
#include "logon_runs.h"
#include "pam_logon/LogonHost.h"

namespace {

using bench::LogonHost;

constexpr int kRepetitions = 20;

LogonHost* host = nullptr;

struct LogonCase {
    const char* name;
    const char* service;
    const char* user;
    // Null where the vendor library directory plays no part.
    void (LogonHost::*offerToken)() const;
};

void offerToken(const LogonCase& logonCase)
{
    if (logonCase.offerToken != nullptr) {
        (host->*logonCase.offerToken)();
    }
}

KestrixTest::ShellResult logOn(const LogonCase& logonCase, const char* pin)
{
    return KestrixTest::pamtester(logonCase.service, logonCase.user, "authenticate", std::string(pin) + "\n");
}

void logon(benchmark::State& state, LogonCase logonCase)
{
    offerToken(logonCase);
    for (auto _ : state) {
        const KestrixTest::ShellResult run = logOn(logonCase, LogonHost::kPin);
        if (run.status != 0) {
            state.SkipWithError(("a logon is refused: " + run.output).c_str());
            return;
        }
    }
}

// A case whose logon is refused, or that takes a wrong PIN, would measure
// another road: it is left out, with pamtester's output. The check is also
// the case's first run.
void registerLogon(const LogonCase& logonCase)
{
    offerToken(logonCase);
    const KestrixTest::ShellResult wrong = logOn(logonCase, LogonHost::kWrongPin);
    if (wrong.status == 0) {
        std::fprintf(stderr, "%s left out, a wrong PIN logs on:\n%s\n", logonCase.name, wrong.output.c_str());
        return;
    }
    const KestrixTest::ShellResult right = logOn(logonCase, LogonHost::kPin);
    if (right.status != 0) {
        std::fprintf(stderr, "%s left out, the logon is refused:\n%s\n", logonCase.name, right.output.c_str());
        return;
    }
    bench::oneLogonPerRun(benchmark::RegisterBenchmark(logonCase.name, logon, logonCase), kRepetitions);
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = bench::startInSandbox(argc, argv, KESTRIX_SANDBOX_SCRIPT)) {
        return *status;
    }
    std::unique_ptr<LogonHost> logonHost;
    try {
        logonHost = std::make_unique<LogonHost>();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot set up the logon host: %s\n", error.what());
        return 1;
    }
    host = logonHost.get();

    const LogonCase cases[] = {
        {"pam_kestrix/certonly/SoftHSM2-RSA-2048", LogonHost::kKestrixService, LogonHost::kRsaUser,
         &LogonHost::offerRsaToken},
        {"pam_kestrix/certonly/testtoken-GOST-256", LogonHost::kKestrixService, LogonHost::kGostUser,
         &LogonHost::offerGostToken},
        // pam_p11 loads SoftHSM2 itself.
        {"pam_p11/authorized_certificates/SoftHSM2-RSA-2048", LogonHost::kP11Service, LogonHost::kRsaUser, nullptr},
    };
    for (const LogonCase& logonCase : cases) {
        registerLogon(logonCase);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
