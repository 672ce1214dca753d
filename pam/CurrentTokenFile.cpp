#include "CurrentTokenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/Constants.h"
#include "utils/FileDescriptor.h"
#include "utils/Files.h"
#include "utils/UmaskScope.h"

namespace Pam {

namespace {

constexpr mode_t kDirectoryMode = 0755;

// Makes the directory when missing and insists that it is root's own,
// never a link; its mode becomes 0755 whatever the umask made of it.
void ensureRootDirectory(const char* path)
{
    if (::mkdir(path, kDirectoryMode) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), std::string("Can't create ") + path);
    }
    const Utils::FileDescriptor directory(::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!directory || ::fstat(directory.get(), &status) != 0) {
        throw std::system_error(errno, std::generic_category(), std::string("Can't open directory ") + path);
    }
    if (status.st_uid != 0) {
        throw std::runtime_error(std::string("Refusing ") + path + ": not owned by root");
    }
    if ((status.st_mode & 07777) != kDirectoryMode && ::fchmod(directory.get(), kDirectoryMode) != 0) {
        throw std::system_error(errno, std::generic_category(), std::string("Can't set the mode of ") + path);
    }
}

} // namespace

void writeCurrentTokenFile(const std::string& tokenId)
{
    ensureRootDirectory(Kestrix::kRunDir);
    ensureRootDirectory(Kestrix::kCurrentTokenDir);
    // The file writer creates with 0666 less the mask.
    const Utils::UmaskScope mask(022);
    Utils::writeFile(Kestrix::kCurrentTokenPath, tokenId);
}

void removeCurrentTokenFile()
{
    std::filesystem::remove(Kestrix::kCurrentTokenPath);
}

} // namespace Pam
