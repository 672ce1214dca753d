// A fuzz input read as fields from the front: single bytes, byte strings of
// a given length, and texts that end at a NUL byte or at the end of the
// input. A field past the end reads as zero, cut short or empty, so every
// input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class FuzzInput {
public:
    FuzzInput(const std::uint8_t* data, std::size_t size)
        : at_(reinterpret_cast<const char*>(data)), end_(at_ + size)
    {
    }

    bool empty() const { return at_ == end_; }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

    std::uint8_t byte() { return empty() ? 0 : static_cast<std::uint8_t>(*at_++); }

    // Up to the next NUL byte, which is passed over.
    std::string text()
    {
        if (empty()) {
            return {};
        }
        const auto* nul = static_cast<const char*>(std::memchr(at_, '\0', static_cast<std::size_t>(end_ - at_)));
        const char* stop = nul != nullptr ? nul : end_;
        std::string field(at_, stop);
        at_ = nul != nullptr ? nul + 1 : end_;
        return field;
    }

    // At most count bytes.
    std::vector<unsigned char> take(std::size_t count)
    {
        const std::size_t length = count < left() ? count : left();
        std::vector<unsigned char> field(at_, at_ + length);
        at_ += length;
        return field;
    }

    std::vector<unsigned char> restBytes() { return take(left()); }

    std::string rest()
    {
        std::string field(at_, end_);
        at_ = end_;
        return field;
    }

private:
    const char* at_;
    const char* end_;
};
