// Collects what this process and its children write on descriptor 2 while
// the object lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

class StderrCapture {
public:
    StderrCapture() : saved_(::dup(STDERR_FILENO))
    {
        // An array and not a pointer to a literal, because mkstemp writes the final name over the
        // X characters.
        char name[] = "/tmp/kestrix-stderr-XXXXXX";
        const int fd = ::mkstemp(name);
        path_ = name;
        // Text buffered earlier still belongs to the old target, so it must leave before the
        // descriptor changes.
        std::fflush(stderr);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    ~StderrCapture()
    {
        restore();
        ::unlink(path_.c_str());
    }

    // Stops capturing and gives everything written meanwhile.
    std::string text()
    {
        // Restoring first flushes what is still buffered into the file, so the read below finds
        // it.
        restore();
        std::ifstream in(path_);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            // Marks the work as done, so the destructor does nothing more here after text().
            saved_ = -1;
        }
    }

    int saved_;
    std::string path_;
};
