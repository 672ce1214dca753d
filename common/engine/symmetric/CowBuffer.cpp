#include "symmetric/CowBuffer.h"

#include "base/MakeNothrow.h"
#include "base/XtengErrors.h"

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

std::unique_ptr<CowBuffer::Block> CowBuffer::allocate(size_t needed)
{
    std::unique_ptr<Block> block = makeNothrow<Block>();
    if (block == nullptr || !block->bytes.reserve(capacityFor(needed)))
        return nullptr;
    return block;
}

void CowBuffer::drop(Block* block)
{
    // The last reference frees the block; its bytes are wiped as they go.
    if (block != nullptr && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete block;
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
    // The room is made first: the appends below cannot fail.
    if (block_ == nullptr) {
        std::unique_ptr<Block> own = allocate(length);
        if (own == nullptr)
            return 0;
        block_ = own.release();
    } else if (block_->references.load(std::memory_order_acquire) != 1) {
        std::unique_ptr<Block> own = allocate(block_->bytes.size() + length);
        if (own == nullptr)
            return 0;
        own->bytes.append(block_->bytes.data(), block_->bytes.size());
        drop(block_);
        block_ = own.release();
    } else if (!block_->bytes.reserve(capacityFor(block_->bytes.size() + length))) {
        return 0;
    }
    block_->bytes.append(static_cast<const unsigned char*>(bytes), length);
    return 1;
}

} // namespace vdengine
