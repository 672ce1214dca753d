// A byte buffer whose copies share one block until one of them appends:
// the token digester keeps the data fed so far in one, so that copying a
// digest context copies no bytes.
#pragma once

#include "base/GrowableArray.h"
#include "base/OsslPtr.h"

#include <atomic>
#include <cstddef>
#include <memory>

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
    const unsigned char* data() const { return block_ != nullptr ? block_->bytes.data() : nullptr; }
    size_t length() const { return block_ != nullptr ? block_->bytes.size() : 0; }
    size_t capacity() const { return block_ != nullptr ? block_->bytes.capacity() : 0; }
    // Appends; a shared block is copied first. On failure (with
    // ERR_R_MALLOC_FAILURE) the buffer is as it was. 1/0.
    int add(const void* bytes, size_t length);

private:
    struct Block : EngineAllocated {
        std::atomic<int> references{1};
        GrowableArray<unsigned char, ArrayMemory::wiped> bytes;
    };

    // An empty block with room for the bytes needed; null with
    // ERR_R_MALLOC_FAILURE raised.
    static std::unique_ptr<Block> allocate(size_t needed);
    static void drop(Block* block);
    void release();

    Block* block_ = nullptr;
};

} // namespace vdengine
