// The real log collector for a test: kestrix-log started on the suite's
// socket, and the records of its log file without their time stamps.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "Program.h"

namespace KestrixTest {

class LogCollector {
public:
    static constexpr const char* kSocket = "/run/kestrix/kestrix_log.socket";
    static constexpr const char* kLog = "/var/log/kestrix.log";

    // Ready once its socket is there; the collector stops with the object.
    explicit LogCollector(const std::string& binary) : program_({"env", "-u", "LD_PRELOAD", binary})
    {
        ready_ = eventually([this] { return std::filesystem::exists(kSocket) || !program_.running(); }) &&
                 program_.running();
    }

    bool ready() const { return ready_; }
    std::string errors() const { return program_.errors(); }

    // Each line of the file without its time stamp; "unstamped: " and the
    // line for one without.
    static std::vector<std::string> records()
    {
        static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$)");
        std::vector<std::string> result;
        std::ifstream in(kLog);
        for (std::string line; std::getline(in, line);) {
            std::smatch match;
            result.push_back(std::regex_match(line, match, stamp) ? match[1].str() : "unstamped: " + line);
        }
        return result;
    }

    // The records once there are at least that many (the collector writes
    // them as they arrive).
    static std::vector<std::string> recordsWhenThere(std::size_t count)
    {
        eventually([count] { return records().size() >= count; });
        return records();
    }

    // What the PAM module of this process puts in front of its lines.
    // The first record from the index on that holds the text, waited for;
    // empty when none comes.
    static std::string recordHolding(const std::string& text, std::size_t from)
    {
        std::string found;
        eventually([&] {
            const std::vector<std::string> all = records();
            for (std::size_t index = from; index < all.size(); ++index) {
                if (all[index].find(text) != std::string::npos) {
                    found = all[index];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    static std::string pamPrefix() { return "pam_kestrix[" + std::to_string(::getpid()) + "]: "; }

private:
    Program program_;
    bool ready_ = false;
};

} // namespace KestrixTest
