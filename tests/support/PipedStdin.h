// Standard input from a pipe for an object's life, and a look into stdio's
// buffer of it: where a prompt that reads through std::cin or stdio leaves
// what was typed, and takes lines beyond its own.
#pragma once

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

namespace KestrixTest {

// The whole of stdio's buffer of standard input as it is: what was read
// from it, consumed or not, stays there until overwritten. Empty where the
// stream has no buffer yet or its layout is not glibc's.
inline std::string stdinBufferBytes()
{
#ifdef __GLIBC__
    if (stdin->_IO_buf_base != nullptr) {
        return {stdin->_IO_buf_base, stdin->_IO_buf_end};
    }
#endif
    return {};
}

// Descriptor 0 reads the text and then its end. On the way back the old
// standard input returns, and stdio's stream and std::cin lose what they
// had buffered and their end-of-input state.
class PipedStdin {
public:
    explicit PipedStdin(const std::string& text)
    {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Far below a pipe's capacity: written whole before anyone reads.
        const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(ends[1]);
        if (!written) {
            ::close(ends[0]);
            throw std::runtime_error("writing the input failed");
        }
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
    }

    PipedStdin(const PipedStdin&) = delete;
    PipedStdin& operator=(const PipedStdin&) = delete;

    ~PipedStdin()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::__fpurge(stdin);
        std::clearerr(stdin);
        std::cin.clear();
    }

    // What is still in the pipe, read past stdio: what the code that read
    // before left for the next reader.
    static std::string rest()
    {
        std::string text;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

private:
    int saved_ = -1;
};

} // namespace KestrixTest
