/*
 * Changes the ageing fields of one user's password by one of two routes. The constructor looks for
 * a shadow file of the user's own under the tcb directory; if there is none, shadowPath_ stays
 * empty and the setters run passwd. Otherwise updateShadowEntry rewrites that file under
 * ShadowLock, with ReplacementFile swapping the new content in. Failures inside either setter's
 * work leave it as SetupError.
 */
#include "PasswordConfig.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "utils/Command.h"

namespace Kestrix {

namespace fs = std::filesystem;

namespace {

const fs::path kTcbDirectory = "/etc/tcb";

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using FileOwner = std::unique_ptr<FILE, FileCloser>;

// The system's shadow lock, held for the owner's life.
class ShadowLock {
public:
    ShadowLock()
    {
        if (::lckpwdf() != 0) {
            throw KestrixException("Couldn't lock the shadow file");
        }
    }
    ShadowLock(const ShadowLock&) = delete;
    ShadowLock& operator=(const ShadowLock&) = delete;
    ~ShadowLock() { ::ulckpwdf(); }
};

// The replacement beside the old file: removed unless it took the old
// one's name.
class ReplacementFile {
public:
    explicit ReplacementFile(const fs::path& target) : target_(target)
    {
        // The replacement goes in the target's own directory because rename cannot cross file
        // systems.
        std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
        // mkostemp overwrites the X's with the name it chose and creates the file readable and
        // writable by its owner alone, so the hash is not exposed before commit sets the final
        // mode.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) {
            throw KestrixException("Couldn't open the shadow file for writing");
        }
        path_ = pattern;
        file_.reset(::fdopen(fd, "w"));
        // The destructor does not run for an object whose constructor throws, so the descriptor
        // and the file are cleaned up by hand here.
        if (!file_) {
            ::close(fd);
            ::unlink(path_.c_str());
            throw KestrixException("Couldn't open the shadow file for writing");
        }
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile()
    {
        file_.reset();
        if (!committed_) {
            ::unlink(path_.c_str());
        }
    }

    // The entry on disk with the old file's owner, group and mode, then
    // under the old file's name.
    void commit(const spwd& entry, const struct stat& old)
    {
        const int fd = ::fileno(file_.get());
        // The chain stops at the first failure, so rename runs only once everything before it has
        // succeeded. fflush precedes fsync because fsync cannot see data still in the stdio
        // buffer, and fchown precedes fchmod because a change of owner may clear mode bits.
        // release() gives up ownership before fclose, so the destructor does not close the stream
        // again.
        if (::putspent(&entry, file_.get()) != 0 || std::fflush(file_.get()) != 0
            || ::fchown(fd, old.st_uid, old.st_gid) != 0 || ::fchmod(fd, old.st_mode & 07777) != 0
            || ::fsync(fd) != 0 || std::fclose(file_.release()) != 0
            || ::rename(path_.c_str(), target_.c_str()) != 0) {
            throw KestrixException("Couldn't update the shadow file");
        }
        // Set last: after any earlier failure the destructor still removes the temporary file and
        // the old one stays in place.
        committed_ = true;
    }

private:
    fs::path target_;
    fs::path path_;
    FileOwner file_;
    bool committed_ = false;
};

} // namespace

PasswordConfig::PasswordConfig(std::string login) : user_(std::move(login))
{
    const fs::path candidate = kTcbDirectory / user_ / "shadow";
    if (fs::is_regular_file(fs::status(candidate))) {
        shadowPath_ = candidate;
    }
}

void PasswordConfig::runPasswd(const std::vector<std::string>& arguments, const char* failure) const
{
    Utils::CommandOptions options;
    options.errors = Utils::CommandErrors::Discard;
    if (Utils::runCommand("passwd", arguments, options).exitStatus != 0) {
        throw KestrixException(failure);
    }
}

void PasswordConfig::markPasswordExpired()
{
    try {
        if (shadowPath_.empty()) {
            runPasswd({"-e", user_}, "passwd command failed");
        } else {
            // A last-change day of 0 is the shadow format's mark for a password that must be
            // changed at the next login.
            updateShadowEntry([](spwd& entry) { entry.sp_lstchg = 0; });
        }
    } catch (...) {
        throw SetupError(appendExceptionText("Couldn't mark the user's password as expired", ": "));
    }
}

void PasswordConfig::setUpPasswdExpiration(int days)
{
    try {
        if (shadowPath_.empty()) {
            runPasswd({"-x", std::to_string(days), user_}, "The passwd command failed");
        } else {
            updateShadowEntry([days](spwd& entry) { entry.sp_max = days; });
        }
    } catch (...) {
        throw SetupError(appendExceptionText("Can't configure password expiration", ": "));
    }
}

void PasswordConfig::updateShadowEntry(const std::function<void(spwd&)>& change)
{
    // Taken before the file is opened, so reading, changing and renaming form one step for
    // programs that honour this lock. Being declared first, it is released last, after the
    // replacement has been cleaned up.
    const ShadowLock lock;
    struct stat old {};
    FileOwner in(std::fopen(shadowPath_.c_str(), "re"));
    if (!in || ::fstat(::fileno(in.get()), &old) != 0) {
        throw KestrixException("Couldn't open the shadow file for reading");
    }
    // Just the first record is read, and the new file will hold that record alone, so this relies
    // on a file with a single entry.
    const spwd* read = ::fgetspent(in.get());
    if (read == nullptr) {
        throw KestrixException("Couldn't read the shadow file");
    }
    // The record points into the C library's buffer; the texts are copied
    // before the next shadow call can reuse it.
    std::string name = read->sp_namp;
    std::string hash = read->sp_pwdp != nullptr ? read->sp_pwdp : "";
    spwd entry = *read;
    in.reset();
    // The copied record still points into the library's buffer; both pointers move to the local
    // strings, which have to live until commit has written the entry.
    entry.sp_namp = name.data();
    entry.sp_pwdp = hash.data();
    change(entry);
    // Written beside the old file and renamed over it: a failed write
    // never costs the user the only entry.
    ReplacementFile replacement(shadowPath_);
    replacement.commit(entry, old);
}

} // namespace Kestrix
