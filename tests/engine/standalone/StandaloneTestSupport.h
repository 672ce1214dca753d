// Shared pieces of the standalone-mode tests: the engine bound as the
// dynamic loader binds it, and SoftHSM2 with a private configuration and
// token directory, its tokens and keys made with softhsm2-util and
// pkcs11-tool.
#pragma once

#include "TempDir.h"

#include <openssl/engine.h>

#include <string>

namespace enginetest {

constexpr const char* kSoftHsmModule = "/usr/lib/softhsm/libsofthsm2.so";

// The engine bound through engine_bind (with the standalone part) on a new
// ENGINE; freeing it runs the engine's destroy.
class StandaloneEngine {
public:
    StandaloneEngine();
    StandaloneEngine(const StandaloneEngine&) = delete;
    StandaloneEngine& operator=(const StandaloneEngine&) = delete;
    ~StandaloneEngine();

    ENGINE* get() const { return engine_; }
    // ENGINE_ctrl_cmd_string's result.
    int command(const char* name, const std::string& argument) const;
    // ENGINE_init and ENGINE_set_default (0xFFF7), as a program that uses
    // the engine's keys does; undone by free().
    void initAsDefault();
    // ENGINE_init alone: the engine's keys load, but OpenSSL's own pkey
    // methods serve them.
    void init();
    // Frees the ENGINE now (destroy runs); get() is null afterwards.
    void free();

private:
    ENGINE* engine_ = nullptr;
    bool initialised_ = false;
};

// SoftHSM2 over a token directory of its own, set through SOFTHSM2_CONF
// for this process and the tools it starts.
class SoftHsm {
public:
    SoftHsm();
    ~SoftHsm();

    const std::string& configuration() const { return configuration_; }
    // Initialises a token in the next free slot.
    void addToken(const std::string& label, const std::string& userPin, const std::string& soPin = "12345678");
    // A key pair on the token ("rsa:2048", "EC:prime256v1"), both halves
    // with the hex ID and the label.
    void generateKeyPair(const std::string& tokenLabel, const std::string& userPin, const std::string& keyType,
                         const std::string& idHex, const std::string& label);
    // Deletes one object of the class ("pubkey", "privkey") with the ID.
    void deleteObject(const std::string& tokenLabel, const std::string& userPin, const std::string& type,
                      const std::string& idHex);
    // The public half of the key with the ID, as PEM.
    std::string publicKeyPem(const std::string& tokenLabel, const std::string& idHex);
    const KestrixTest::TempDir& directory() const { return directory_; }

private:
    KestrixTest::TempDir directory_;
    std::string configuration_;
};

// Runs the command (with /bin/sh); fails the test when it does not exit 0.
std::string runTool(const std::string& command);

} // namespace enginetest
