// Every file, link and directory under the places that configure and
// unconfigure touch, byte for byte with owner and mode, and what differs
// between two such snapshots, for the round-trip tests in the sandbox.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SandboxSystem.h"
#include "utils/Files.h"

namespace KestrixTest {

// The display manager's, the stacks', sssd's, Kerberos', the suite's own
// and the autostart places, and the host name.
inline std::vector<std::filesystem::path> configuredPlaces()
{
    std::vector<std::filesystem::path> places = {
        "/etc/pam.d",          "/usr/share/pam-configs", "/etc/lightdm",         "/etc/sssd",
        "/etc/kestrix",        "/etc/X11/fly-dm",        "/usr/share/fly-dm",    "/usr/share/fly-wm",
        "/etc/xdg/autostart",  "/etc/hostname",          "/usr/share/authselect", "/usr/share/p11-kit/modules"};
    for (const auto& krb5 : Utils::glob("/etc/krb5*")) {
        places.push_back(krb5);
    }
    return places;
}

class HostSnapshot {
public:
    explicit HostSnapshot(const std::vector<std::filesystem::path>& places = configuredPlaces())
    {
        for (const auto& place : places) {
            record(place);
        }
        // A Kerberos file that appears later is a difference too.
        for (const auto& krb5 : Utils::glob("/etc/krb5*")) {
            if (entries_.count(krb5) == 0) {
                record(krb5);
            }
        }
    }

    // One line per path that differs, empty when both are the same.
    static std::string differences(const HostSnapshot& before, const HostSnapshot& after)
    {
        std::ostringstream text;
        for (const auto& [path, entry] : before.entries_) {
            const auto found = after.entries_.find(path);
            if (found == after.entries_.end()) {
                text << path.string() << ": " << entry << " -> missing\n";
            } else if (found->second != entry) {
                text << path.string() << ": " << entry << " -> " << found->second << "\n";
            }
        }
        for (const auto& [path, entry] : after.entries_) {
            if (before.entries_.count(path) == 0) {
                text << path.string() << ": missing -> " << entry << "\n";
            }
        }
        return text.str();
    }

private:
    void record(const std::filesystem::path& path)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            entries_[path] = "missing";
            return;
        }
        std::ostringstream entry;
        entry << "mode " << std::oct << (st.st_mode & 07777) << std::dec << " owner " << st.st_uid << ":"
              << st.st_gid;
        if (S_ISLNK(st.st_mode)) {
            entry << " link to " << std::filesystem::read_symlink(path).string();
        } else if (S_ISREG(st.st_mode)) {
            const std::string content = readText(path);
            entry << " file of " << content.size() << " bytes [" << shortened(content) << "]";
        } else if (S_ISDIR(st.st_mode)) {
            entry << " directory";
        }
        entries_[path] = entry.str();
        if (S_ISDIR(st.st_mode)) {
            for (const auto& child : std::filesystem::directory_iterator(path)) {
                record(child.path());
            }
        }
    }

    // The whole content for short files, its start and a hash otherwise:
    // enough to tell, short enough to read.
    static std::string shortened(const std::string& content)
    {
        const std::size_t hash = std::hash<std::string>{}(content);
        std::string start = content.substr(0, 60);
        for (char& c : start) {
            if (c == '\n') {
                c = '|';
            }
        }
        return start + (content.size() > 60 ? "... #" + std::to_string(hash) : "");
    }

    std::map<std::filesystem::path, std::string> entries_;
};

} // namespace KestrixTest
