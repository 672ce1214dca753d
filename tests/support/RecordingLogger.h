// A process-wide logger for in-process tests: keeps each line with its
// level.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Logger.h"

class RecordingLogger final : public Kestrix::Logger {
public:
    // Installs a new one and returns its lines, which live until the next
    // install.
    static std::vector<std::string>& install()
    {
        static std::vector<std::string> lines;
        lines.clear();
        Kestrix::setLogger(std::make_unique<RecordingLogger>(lines));
        return lines;
    }

    explicit RecordingLogger(std::vector<std::string>& lines) : lines_(lines) {}

    void debug(const std::string& message) override { lines_.push_back("DEBUG: " + message); }
    void info(const std::string& message) override { lines_.push_back("INFO: " + message); }
    void error(const std::string& message) override { lines_.push_back("ERROR: " + message); }

private:
    std::vector<std::string>& lines_;
};
