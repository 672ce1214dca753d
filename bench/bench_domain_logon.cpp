// A domain user's certificate logon end to end on the test domain: one
// `pamtester login alice@KESTRIX.TEST authenticate` (the PIN to PAM_SUCCESS
// through the suite's stack, the nested kestrix-sss-cert stack, sssd's
// p11_child over the wrapper module and krb5_child's PKINIT, with the
// ticket in the user's cache), beside the plain `kinit` with PKINIT on the
// same token, certificate and wrapper module. Each run is a new process, as
// every logon is. The nested stack alone (pam_sss under the service
// "kestrix-sss-cert") shows what of the logon's time is sssd's. Runs inside the test sandbox (as root), which it starts
// itself; repetitions give the median and the spread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Pamtester.h"
#include "SandboxRestart.h"
#include "Shell.h"
#include "TestDomain.h"
#include "logon_runs.h"
#include "testtoken/control/Presets.h"

namespace {

constexpr int kRepetitions = 20;
const std::string kPin = TestToken::Presets::kDefaultUserPin;

KestrixTest::ShellResult domainLogon(const std::string& pin)
{
    return KestrixTest::pamtester("login", "alice@KESTRIX.TEST", "authenticate", pin + "\n");
}

// The nested stack alone, as the module runs it: what sssd's side costs.
KestrixTest::ShellResult sssdAlone(const std::string& pin)
{
    return KestrixTest::pamtester("kestrix-sss-cert", "alice@KESTRIX.TEST", "authenticate", pin + "\n");
}

KestrixTest::ShellResult plainKinit(const std::string& pin)
{
    return KestrixTest::shell("printf '%s\\n' " + KestrixTest::shellQuoted(pin)
                              + " | KRB5CCNAME=FILE:/tmp/krb5cc_bench kinit -X X509_user_identity=PKCS11:module_name="
                                "/opt/belmoco/kestrix/lib/kestrix-pkcs11-wrapper.so alice@KESTRIX.TEST 2>&1");
}

using Road = KestrixTest::ShellResult (*)(const std::string&);

void logon(benchmark::State& state, Road road)
{
    for (auto _ : state) {
        const KestrixTest::ShellResult run = road(kPin);
        if (run.status != 0) {
            state.SkipWithError(("a logon is refused: " + run.output).c_str());
            return;
        }
    }
}

// A road that takes a wrong PIN or refuses the right one would measure
// something else: it is left out, with its output.
void registerRoad(const char* name, Road road)
{
    const KestrixTest::ShellResult wrong = road("87654321");
    if (wrong.status == 0) {
        std::fprintf(stderr, "%s left out, a wrong PIN logs on:\n%s\n", name, wrong.output.c_str());
        return;
    }
    const KestrixTest::ShellResult right = road(kPin);
    if (right.status != 0) {
        std::fprintf(stderr, "%s left out, the logon is refused:\n%s\n", name, right.output.c_str());
        return;
    }
    bench::oneLogonPerRun(benchmark::RegisterBenchmark(name, logon, road), kRepetitions);
}

// The host configured for the domain, alice's certificate on the logon
// token (alone in its slot) and set up for her.
void prepareHost()
{
    using namespace KestrixTest;
    TestDomain& domain = TestDomain::get();
    domainCommand("kestrix-cli configure --domain ipa --ca-cert " + domain.caCertificate().string()
                  + " --use-system-gui yes </dev/null");
    const std::filesystem::path certificate = domain.issueCertificate(kAlice, kLogonToken);
    domain.publishCertificate(kAlice, certificate);
    domainCommand("kestrix-cli setup-auth --login alice --domain KESTRIX.TEST -c " + certificate.string() + " -p "
                  + kPin + " </dev/null");
}

} // namespace

int main(int argc, char** argv)
{
    if (const auto status = bench::startInSandbox(argc, argv, KESTRIX_SANDBOX_SCRIPT)) {
        return *status;
    }
    try {
        prepareHost();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot set up the domain host: %s\n", error.what());
        return 1;
    }
    registerRoad("pam_kestrix/login/domain-cert-PKINIT", domainLogon);
    registerRoad("pam_sss/kestrix-sss-cert/nested-stack-alone", sssdAlone);
    registerRoad("kinit/PKINIT/wrapper-module", plainKinit);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
