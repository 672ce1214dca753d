// Cuts a stream into whole blocks for a hash's compression function,
// keeping a partial block in the state until more data comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vdgost {

// Feeds `length` bytes: completes the buffered block first, then passes
// whole blocks straight from the data, and buffers what is left.
template <size_t BlockSize, typename ProcessBlock>
inline void bufferBlocks(uint8_t (&buffer)[BlockSize], size_t& fill, const uint8_t* data, size_t length,
                         ProcessBlock&& processBlock)
{
    if (fill > 0) {
        const size_t take = length < BlockSize - fill ? length : BlockSize - fill;
        std::memcpy(buffer + fill, data, take);
        fill += take;
        data += take;
        length -= take;
        if (fill < BlockSize)
            return;
        processBlock(buffer);
        fill = 0;
    }
    while (length >= BlockSize) {
        processBlock(data);
        data += BlockSize;
        length -= BlockSize;
    }
    if (length > 0) {
        std::memcpy(buffer, data, length);
        fill = length;
    }
}

} // namespace vdgost
