// Captures what is written to a descriptor (standard error, say) into a
// file or a pseudo-terminal for the duration of a scope.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace KestrixTest {

class CaptureFd {
public:
    enum class Target { File, Terminal };

    CaptureFd(int fd, Target target) : fd_(fd), saved_(::dup(fd))
    {
        if (target == Target::Terminal) {
            int slave = -1;
            termios raw{};
            ::cfmakeraw(&raw); // no "\r\n" translation of what is written
            if (::openpty(&source_, &slave, nullptr, &raw, nullptr) != 0) {
                throw std::runtime_error("openpty failed");
            }
            ::dup2(slave, fd_);
            ::close(slave);
        } else {
            char name[] = "/tmp/kestrix-capture-XXXXXX";
            source_ = ::mkstemp(name);
            ::unlink(name);
            ::dup2(source_, fd_);
        }
        target_ = target;
    }
    CaptureFd(const CaptureFd&) = delete;
    CaptureFd& operator=(const CaptureFd&) = delete;
    ~CaptureFd()
    {
        restore();
        ::close(source_);
    }

    // Puts the descriptor back and returns everything written to it.
    std::string finish()
    {
        restore();
        std::string text;
        char buffer[4096];
        if (target_ == Target::File) {
            ::lseek(source_, 0, SEEK_SET);
        } else {
            ::fcntl(source_, F_SETFL, O_NONBLOCK);
        }
        ssize_t got;
        while ((got = ::read(source_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
        }
    }

    int fd_;
    int saved_;
    int source_ = -1;
    Target target_ = Target::File;
};

} // namespace KestrixTest
