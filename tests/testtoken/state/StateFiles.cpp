/*
 * Wraps the POSIX calls for reading, replacing, removing and locking files. Failures leave as
 * std::system_error built from errno, so cleanup on the error paths has to keep errno intact.
 * Replacing a file by rename keeps its content whole but does not stop two writers from losing
 * each other's changes; that takes a FileLock around the read and the write.
 */
#include "testtoken/state/StateFiles.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace TestToken {

namespace {

[[noreturn]] void throwErrno(const std::string& what, const std::filesystem::path& path)
{
    throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool close()
    {
        const int fd = fd_;
        // Cleared first so that the destructor does not close the same number again, which may by
        // then belong to another file.
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// For "slots/3" in process 42 the first name is "slots/.3.tmp.42.0". The same directory keeps the
// rename within one file system; process id and counter keep concurrent writers apart.
std::filesystem::path temporaryBeside(const std::filesystem::path& path)
{
    static std::atomic<unsigned long> counter{0};
    return path.parent_path()
        / ("." + path.filename().string() + ".tmp." + std::to_string(::getpid()) + "."
           + std::to_string(counter++));
}

} // namespace

std::optional<std::string> readFileIfExists(const std::filesystem::path& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throwErrno("cannot open", path);
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throwErrno("cannot read", path);
        }
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    return content;
}

std::string readFile(const std::filesystem::path& path)
{
    auto content = readFileIfExists(path);
    if (!content) {
        // The absence came back as an empty optional, so errno is set here for throwErrno to
        // report.
        errno = ENOENT;
        throwErrno("cannot open", path);
    }
    return std::move(*content);
}

void writeFileAtomically(const std::filesystem::path& path, const std::string& content)
{
    const auto temporary = temporaryBeside(path);
    // O_EXCL makes an existing file of that name an error instead of writing into it.
    Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        throwErrno("cannot create", temporary);
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t put = ::write(fd.get(), content.data() + written, content.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // unlink may change errno, so the cause of the failure is saved around it.
            const int error = errno;
            ::unlink(temporary.c_str());
            errno = error;
            throwErrno("cannot write", temporary);
        }
        // write may take fewer bytes than offered; the next round goes on from there.
        written += static_cast<std::size_t>(put);
    }
    // Some file systems report a failed write only at close, so the target is replaced only after
    // a successful one.
    if (!fd.close() || ::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        throwErrno("cannot replace", path);
    }
}

void removeFile(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throwErrno("cannot remove", path);
}

// Each FileLock opens the file itself, so two on the same path exclude each other even within one
// process. A thread that takes the second while holding the first waits forever.
FileLock::FileLock(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666))
{
    if (fd_ < 0)
        throwErrno("cannot open lock", path);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(fd_);
            errno = error;
            throwErrno("cannot lock", path);
        }
    }
}

FileLock::~FileLock()
{
    // Closing releases the flock; the lock file itself stays.
    if (fd_ >= 0)
        ::close(fd_);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_)
{
    // Keeps the moved-from object from closing the descriptor, and so dropping the lock, that now
    // belongs to this one.
    other.fd_ = -1;
}

} // namespace TestToken
