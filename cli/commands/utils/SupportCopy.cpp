/*
 * Copies files and directory trees for the support collection, leaving out what it recognises as
 * keytabs or private keys. copyForSupport prepares the target's parent and starts copyEntry, which
 * calls itself for each entry of a directory. maskSssdSecretsBelow rewrites files in place, so it
 * has to run on the finished copy.
 */
#include "commands/utils/SupportCopy.h"

#include <fstream>
#include <iterator>

#include <boost/regex.hpp>

#include "utils/Files.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

// Private keys are small; larger files (logs) are not searched.
constexpr std::uintmax_t kLargestKeyFile = 1024 * 1024;

std::string head(const fs::path& path, std::size_t length)
{
    std::ifstream stream(path, std::ios::binary);
    std::string bytes(length, '\0');
    stream.read(bytes.data(), static_cast<std::streamsize>(length));
    // Cut to the bytes really read: a shorter file gives a shorter string, one that cannot be
    // opened an empty one.
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    return bytes;
}

// The keytab format opens with 0x05 and its version, 1 or 2.
bool isKeytab(const fs::path& path)
{
    const std::string bytes = head(path, 2);
    return path.extension() == ".keytab" || (bytes.size() == 2 && bytes[0] == '\x05' &&
                                              (bytes[1] == '\x01' || bytes[1] == '\x02'));
}

bool holdsPrivateKey(const fs::path& path)
{
    const std::string name = path.filename().string();
    // The key databases of NSS are binary, so the PEM search below would miss them; they are known
    // by name.
    if (path.extension() == ".key" || name == "key3.db" || name == "key4.db") {
        return true;
    }
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kLargestKeyFile) {
        return false;
    }
    // The middle part may be empty or a word such as "RSA " or "ENCRYPTED ", so plain and
    // encrypted keys both match.
    static const boost::regex kPemKey("-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----");
    return boost::regex_search(head(path, static_cast<std::size_t>(size)), kPemKey);
}

bool isPrivateDirectory(const fs::path& path)
{
    return path.filename() == "private";
}

void copyEntry(const fs::path& source, const fs::path& destination, bool followLink)
{
    // Only the starting path is followed. Links further down are copied as links, so a loop of
    // links cannot make the recursion endless.
    const fs::file_status status = followLink ? fs::status(source) : fs::symlink_status(source);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(source, destination);
    } else if (fs::is_directory(status)) {
        // Checked before the destination is created, so not even an empty directory appears in the
        // copy.
        if (isPrivateDirectory(source)) {
            return;
        }
        fs::create_directories(destination);
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            copyEntry(entry.path(), destination / entry.path().filename(), false);
        }
    } else if (fs::is_regular_file(status) && !isKeytab(source) && !holdsPrivateKey(source)) {
        fs::copy_file(source, destination, fs::copy_options::overwrite_existing);
    }
}

} // namespace

void copyForSupport(const fs::path& source, const fs::path& destination)
{
    fs::path target = destination;
    // A path ending in a slash has an empty file name: /tmp/x/etc/pam.d/ becomes /tmp/x/etc/pam.d,
    // whose parent is then the right one to create.
    if (target.filename().empty()) {
        target = target.parent_path();
    }
    fs::create_directories(target.parent_path());
    copyEntry(source, target, true);
}

std::string maskSssdSecrets(const std::string& text)
{
    // Keeps the line up to the equals sign and replaces the rest. "ldap_default_authtok = abc"
    // matches, "ldap_default_authtok_type = password" does not.
    static const boost::regex kSecretValue("^([ \\t]*[A-Za-z0-9_]*authtok[ \\t]*=).*$");
    return boost::regex_replace(text, kSecretValue, std::string("$1 ") + kMaskedSecret,
                                boost::match_not_dot_newline);
}

void maskSssdSecretsBelow(const fs::path& directory)
{
    std::error_code error;
    if (!fs::is_directory(directory, error)) {
        return;
    }
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(directory)) {
        // is_regular_file follows links, so links are ruled out separately; writing through one
        // would change the file it points to.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            const std::string text = Utils::readFile(entry.path());
            const std::string masked = maskSssdSecrets(text);
            if (masked != text) {
                Utils::writeFile(entry.path(), masked);
            }
        }
    }
}

} // namespace Kestrix
