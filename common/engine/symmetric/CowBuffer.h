// A byte buffer whose copies share one block until one of them appends:
// the token digester keeps the data fed so far in one, so that copying a
// digest context copies no bytes.
#pragma once

#include "base/OsslPtr.h"

#include <atomic>
#include <cstddef>

namespace vdengine {

class CowBuffer {
public:
    CowBuffer() = default;
    CowBuffer(const CowBuffer&) = delete;
    CowBuffer& operator=(const CowBuffer&) = delete;
    CowBuffer(CowBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    CowBuffer& operator=(CowBuffer&& other) noexcept
    {
        if (this != &other) {
            release();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~CowBuffer() { release(); }

    // A buffer sharing this one's block.
    CowBuffer copy() const;
    // Null without block.
    const unsigned char* data() const { return block_ != nullptr ? block_->bytes : nullptr; }
    size_t length() const { return block_ != nullptr ? block_->length : 0; }
    size_t capacity() const { return block_ != nullptr ? block_->capacity : 0; }
    // Appends; a shared block is copied first. On failure (with
    // ERR_R_MALLOC_FAILURE) the buffer is as it was. 1/0.
    int add(const void* bytes, size_t length);

private:
    struct Block : EngineAllocated {
        std::atomic<int> references{1};
        size_t length = 0;
        size_t capacity = 0;
        unsigned char* bytes = nullptr;
    };

    static Block* allocate(size_t needed);
    static void drop(Block* block);
    void release();

    Block* block_ = nullptr;
};

} // namespace vdengine
