// A failure of the tool that comes with advice: the program prints the
// warning text after the error.
#pragma once

#include <exception>
#include <string>

namespace Kestrix {

class KestrixCliException : public std::exception {
public:
    KestrixCliException(std::string error, std::string warning)
        : error_(std::move(error)), warning_(std::move(warning))
    {
    }

    const char* what() const noexcept override { return error_.c_str(); }
    const std::string& warning() const noexcept { return warning_; }

private:
    std::string error_;
    std::string warning_;
};

// The exception being handled when it is a KestrixCliException, else null.
const KestrixCliException* currentCliException() noexcept;

} // namespace Kestrix
