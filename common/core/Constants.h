// Constants shared by every deliverable: generated-file banners, supported
// token vendors and the fixed paths through which the programs meet.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <p11-kit/pkcs11.h>

namespace Kestrix {

// Header of generated system files, in hash-comment form.
extern const std::string kGeneratedFileBanner;
// The same, for the suite's JSON files.
extern const std::string kGeneratedFileBannerSlashes;

struct TokenVendor {
    CK_VERSION minLibraryVersion;
    std::string tokenLine;
};

// Keyed by the manufacturerID a vendor's library reports, trimmed. Kept in
// declaration order.
class TokenVendorTable {
public:
    using Entry = std::pair<std::string, TokenVendor>;

    explicit TokenVendorTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The entry for a raw manufacturerID field (blank padded), or null.
    const TokenVendor* find(const std::string& manufacturerId) const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

extern const TokenVendorTable kSupportedTokenVendors;

// Major first, then minor.
bool versionAtLeast(const CK_VERSION& version, const CK_VERSION& minimum);
// "major.minor", both decimal.
std::string versionText(const CK_VERSION& version);

inline constexpr const char* kConfigDir = "/etc/kestrix";
inline constexpr const char* kGlobalConfigPath = "/etc/kestrix/kestrix.conf";
inline constexpr const char* kCaCertificatesPath = "/etc/kestrix/ca.pem";
inline constexpr const char* kLocalAuthDescPath = "/etc/kestrix/localAuthDesc";
inline constexpr const char* kGuiConfigPath = "/etc/kestrix/gui.conf";
inline constexpr const char* kPkcs11LibraryDir = "/opt/belmoco/kestrix/pkcs";
inline constexpr const char* kLockScreenPath = "/opt/belmoco/kestrix/app/kestrix-lock-screen";
inline constexpr const char* kLockPamPath = "/opt/belmoco/kestrix/app/kestrix-lockpam";
inline constexpr const char* kPkcs11WrapperPath = "/opt/belmoco/kestrix/lib/kestrix-pkcs11-wrapper.so";
inline constexpr const char* kLogSocketPath = "/run/kestrix/kestrix_log.socket";
inline constexpr const char* kLogFilePath = "/var/log/kestrix.log";
inline constexpr const char* kRuntimeDir = "/run/user/kestrix/";
// Root's directory of what the PAM module leaves for other programs: no
// other account can plant anything in it.
inline constexpr const char* kRunDir = "/run/kestrix";
inline constexpr const char* kCurrentTokenDir = "/run/kestrix/current-token";
inline constexpr const char* kCurrentTokenPath = "/run/kestrix/current-token/id";
inline constexpr const char* kStateDir = "/var/kestrix/";

} // namespace Kestrix
