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
#include <utility>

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

// A system program replaced by a shell script at its real path for the
// owner's life; the program that was there comes back at the end.
class ReplacedProgram {
public:
    ReplacedProgram(std::filesystem::path path, const std::string& script)
        : path_(std::move(path)), saved_(path_.string() + ".kestrix-saved")
    {
        if (std::filesystem::exists(path_)) {
            std::filesystem::rename(path_, saved_);
            hadProgram_ = true;
        }
        writeText(path_, script);
        ::chmod(path_.c_str(), 0755);
    }
    ReplacedProgram(const ReplacedProgram&) = delete;
    ReplacedProgram& operator=(const ReplacedProgram&) = delete;
    ~ReplacedProgram()
    {
        std::filesystem::remove(path_);
        if (hadProgram_) {
            std::filesystem::rename(saved_, path_);
        }
    }

    // Where the program that was replaced can still be run.
    const std::filesystem::path& saved() const { return saved_; }

    // A script that prints the text and exits with the status.
    static std::string printing(const std::string& text, int status)
    {
        return "#!/bin/sh\nprintf %s " + shellQuoted(text) + "\nexit " + std::to_string(status) + "\n";
    }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
    bool hadProgram_ = false;
};

// A system program taken away for the owner's life (inside the sandbox's
// overlay of /usr) and put back at the end.
class HiddenProgram {
public:
    explicit HiddenProgram(std::filesystem::path path)
        : path_(std::move(path)), saved_(path_.string() + ".kestrix-hidden")
    {
        if (std::filesystem::exists(path_)) {
            std::filesystem::rename(path_, saved_);
            hidden_ = true;
        }
    }
    HiddenProgram(const HiddenProgram&) = delete;
    HiddenProgram& operator=(const HiddenProgram&) = delete;
    ~HiddenProgram()
    {
        if (hidden_) {
            std::filesystem::rename(saved_, path_);
        }
    }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
    bool hidden_ = false;
};

} // namespace KestrixTest
