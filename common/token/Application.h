// The process-wide entry into the common library: the crypto library with
// the suite's engine, the host's configuration and local account records,
// the vendors' PKCS#11 libraries and the inserted tokens.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GlobalConfig.h"
#include "pkcs11/Pkcs11.h"
#include "token/LocalUsers.h"
#include "token/Token.h"

namespace Kestrix {

// A singleton made on first use. Its owner (the program, or the PAM module
// for the handle that made it) destroys it at the end, after releasing the
// tokens it got. Nothing here locks: make it, fill its library list and
// destroy it on one thread while no other thread uses it.
class Application {
public:
    using Libraries = std::vector<std::shared_ptr<vondrel::pkcs11::Pkcs11>>;
    using Tokens = std::vector<std::shared_ptr<Token>>;

    virtual ~Application() = default;

    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The configuration file read now; the reader's errors pass.
    virtual GlobalConfig loadGlobalConfig() = 0;
    // The configuration as first read in the object's life. A file that
    // could not be read gives a default record with valid false, which is
    // kept like any other: callers that must report the file's error call
    // loadGlobalConfig.
    virtual GlobalConfig globalConfig() = 0;
    // The host's local account records, read on every call; the reader's
    // errors pass.
    virtual std::vector<LocalUserDesc> localUsers() = 0;
    // A new token object for every slot holding a token, library by
    // library in list order.
    virtual Tokens tokens() = 0;
    // The token of the identifier; one shorter than ten characters is also
    // looked for with leading zeros, as the maker's identifiers are written.
    // TokenNotPresent when there is none.
    virtual std::shared_ptr<Token> token(const std::string& tokenId);
    // The only token present; TokenNotPresent or TokenAmbiguity otherwise.
    virtual std::shared_ptr<Token> singleToken();
    // A fresh scan of the vendor library directory.
    virtual Libraries findPkcs11Libraries() = 0;

    // The libraries, scanned on first use and kept for the object's life; a
    // scan that fails keeps nothing, so the next call scans again.
    const Libraries& pkcs11Libraries();
    // Asks on standard error for a restart, once per object.
    void printRestartNotice();

    static bool isCreated() noexcept;
    // Makes the object, which must not exist yet. When making it fails,
    // there is none and the error reaches the caller.
    static void create();
    // The object, made first when there is none.
    static Application& instance();
    static void destroy() noexcept;

protected:
    Application() = default;

private:
    std::optional<Libraries> libraries_;
    bool restartNoticePrinted_ = false;
};

} // namespace Kestrix
