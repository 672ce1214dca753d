// Changing the host's real files inside the sandbox: installing programs
// and files at their system places, taking programs away, reading and
// writing whole texts.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Shell.h"

namespace KestrixTest {

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << text;
}

// Copies the file to its system place with the mode, replacing what is there.
inline void installFile(const std::filesystem::path& source, const std::filesystem::path& target, mode_t mode)
{
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    ::chmod(target.c_str(), mode);
}

// Removes every copy of the program from the system program directories
// (inside the sandbox's overlay).
inline void removeSystemProgram(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/usr/local/sbin/", "/usr/local/bin/"}) {
        std::filesystem::remove(std::string(dir) + name);
    }
}

} // namespace KestrixTest
