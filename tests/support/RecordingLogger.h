// A process-wide logger for in-process tests: keeps each line with its
// level, under a lock, since the code under test may log from threads of
// its own.
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/Logger.h"

namespace KestrixTest {

class RecordedLines {
public:
    void add(std::string line)
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::vector<std::string> snapshot() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    std::size_t countContaining(std::string_view text) const
    {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(
            lines_.begin(), lines_.end(), [&](const std::string& line) { return line.find(text) != line.npos; }));
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class RecordingLogger final : public Kestrix::Logger {
public:
    // Installs a new one; its lines outlive it for the holders of the
    // pointer.
    static std::shared_ptr<RecordedLines> install()
    {
        auto lines = std::make_shared<RecordedLines>();
        Kestrix::setLogger(std::make_unique<RecordingLogger>(lines));
        return lines;
    }

    explicit RecordingLogger(std::shared_ptr<RecordedLines> lines) : lines_(std::move(lines)) {}

    void debug(const std::string& message) override { lines_->add("DEBUG: " + message); }
    void info(const std::string& message) override { lines_->add("INFO: " + message); }
    void error(const std::string& message) override { lines_->add("ERROR: " + message); }

private:
    std::shared_ptr<RecordedLines> lines_;
};

} // namespace KestrixTest
