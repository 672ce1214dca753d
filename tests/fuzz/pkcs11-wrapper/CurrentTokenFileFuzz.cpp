// The current-token file reader on any content: it never fails other than
// by giving nothing, and what it gives is the content trimmed.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "CurrentTokenFile.h"

namespace {

bool isWhiteSpace(char c)
{
    return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // In a directory of its own: the reader trusts no file of /tmp itself.
    char directory[] = "/tmp/kestrix-fuzz-token-XXXXXX";
    if (::mkdtemp(directory) == nullptr) {
        return 0;
    }
    const std::string path = std::string(directory) + "/id";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        ::rmdir(directory);
        return 0;
    }
    const bool written = size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size);
    ::close(fd);
    const std::string content(reinterpret_cast<const char*>(data), size);
    const auto id = Kestrix::Wrapper::readCurrentTokenId(path.c_str());
    ::unlink(path.c_str());
    ::rmdir(directory);
    if (!written || !id) {
        // Refused: not root's file, or too large for an identifier.
        return 0;
    }
    if (*id != Kestrix::Wrapper::trimWhiteSpace(content) ||
        (!id->empty() && (isWhiteSpace(id->front()) || isWhiteSpace(id->back())))) {
        std::abort();
    }
    return 0;
}
