#include "LogFile.h"

#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

void openLogFile(std::ofstream& file)
{
    file.open(kLogFile, std::ios::out | std::ios::app | std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error("Unable to open /var/log/kestrix.log");
    }
    fs::permissions(kLogFile,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write,
                    fs::perm_options::replace);
}

void writeLogLine(std::ofstream& file, const char* data, std::size_t size)
{
    char stamp[64];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    std::size_t length = 0;
    if (::localtime_r(&now, &local) != nullptr) {
        length = std::strftime(stamp, sizeof stamp, "%F %T", &local);
    }
    file.write(stamp, static_cast<std::streamsize>(length));
    file.put(' ');
    file.write(data, static_cast<std::streamsize>(size));
    file.put('\n');
    file.flush();
}
