// The real log collector for a test: kestrix-log started on the suite's
// socket, and the records of its log file without their time stamps and
// senders.
#pragma once

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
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

    // A line's time stamp, "YYYY-MM-DD hh:mm:ss ", and its sender's mark,
    // "[uid U pid P] ": their sizes, or 0 for a line without them. A plain
    // scan: lines may be long, and std::regex recurses per character.
    static std::size_t stampSize(const std::string& line)
    {
        static constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd ";
        if (line.size() < kForm.size()) {
            return 0;
        }
        for (std::size_t i = 0; i < kForm.size(); ++i) {
            if (kForm[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != kForm[i]) {
                return 0;
            }
        }
        return kForm.size();
    }
    static std::size_t markSize(std::string_view rest)
    {
        const auto number = [&rest](std::string_view word) {
            if (!rest.starts_with(word)) {
                return false;
            }
            rest.remove_prefix(word.size());
            std::size_t digits = 0;
            while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
                ++digits;
            }
            rest.remove_prefix(digits);
            return digits > 0;
        };
        const std::size_t size = rest.size();
        return number("[uid ") && number(" pid ") && rest.starts_with("] ") ? size - rest.size() + 2 : 0;
    }

    // The sender's mark of the line, "[uid U pid P]"; empty without one.
    static std::string senderOf(const std::string& line)
    {
        const std::size_t stamp = stampSize(line);
        const std::size_t mark = stamp == 0 ? 0 : markSize(std::string_view(line).substr(stamp));
        return mark == 0 ? std::string() : line.substr(stamp, mark - 1);
    }

    // The line without its time stamp and sender's mark; nothing for a line
    // without them.
    static std::optional<std::string> recordOf(const std::string& line)
    {
        const std::size_t stamp = stampSize(line);
        const std::size_t mark = stamp == 0 ? 0 : markSize(std::string_view(line).substr(stamp));
        if (mark == 0) {
            return std::nullopt;
        }
        return line.substr(stamp + mark);
    }

    // Each line of the file without its time stamp and its sender's mark;
    // "unstamped: " and the line for one without.
    static std::vector<std::string> records()
    {
        std::vector<std::string> result;
        std::ifstream in(kLog);
        for (std::string line; std::getline(in, line);) {
            result.push_back(recordOf(line).value_or("unstamped: " + line));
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
