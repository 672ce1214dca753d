#include "symmetric/CowBuffer.h"

#include "base/XtengErrors.h"

#include <cstring>

namespace vdengine {

namespace {

constexpr size_t kMinimumCapacity = 16;

// The smallest power of two that is at least 16 and at least the length.
size_t capacityFor(size_t needed)
{
    size_t capacity = kMinimumCapacity;
    while (capacity < needed)
        capacity *= 2;
    return capacity;
}

} // namespace

CowBuffer::Block* CowBuffer::allocate(size_t needed)
{
    auto* block = new Block;
    if (block != nullptr) {
        block->capacity = capacityFor(needed);
        block->bytes = static_cast<unsigned char*>(OPENSSL_malloc(block->capacity));
        if (block->bytes == nullptr) {
            delete block;
            block = nullptr;
        }
    }
    if (block == nullptr)
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    return block;
}

void CowBuffer::drop(Block* block)
{
    if (block != nullptr && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        OPENSSL_clear_free(block->bytes, block->capacity);
        delete block;
    }
}

void CowBuffer::release()
{
    drop(block_);
    block_ = nullptr;
}

CowBuffer CowBuffer::copy() const
{
    CowBuffer shared;
    if (block_ != nullptr) {
        block_->references.fetch_add(1, std::memory_order_relaxed);
        shared.block_ = block_;
    }
    return shared;
}

int CowBuffer::add(const void* bytes, size_t length)
{
    if (length == 0)
        return 1;
    if (bytes == nullptr) {
        XTENG_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (block_ == nullptr) {
        block_ = allocate(length);
        if (block_ == nullptr)
            return 0;
    } else if (block_->references.load(std::memory_order_acquire) != 1) {
        Block* own = allocate(block_->length + length);
        if (own == nullptr)
            return 0;
        std::memcpy(own->bytes, block_->bytes, block_->length);
        own->length = block_->length;
        drop(block_);
        block_ = own;
    } else if (block_->length + length > block_->capacity) {
        size_t capacity = block_->capacity;
        while (capacity < block_->length + length)
            capacity *= 2;
        auto* grown = static_cast<unsigned char*>(OPENSSL_clear_realloc(block_->bytes, block_->capacity, capacity));
        if (grown == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        block_->bytes = grown;
        block_->capacity = capacity;
    }
    std::memcpy(block_->bytes + block_->length, bytes, length);
    block_->length += length;
    return 1;
}

} // namespace vdengine
