// A stream of bytes pulled one at a time, so that a decoder whose input
// length is not known before it has read it (run-length data) takes its
// bytes from a file, a buffer in a test or a fuzzer's input alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dithra {

struct ByteFeed {
    void* context = nullptr;
    int (*next)(void* context) = nullptr;  // the next byte, or -1 at the end
};

inline int nextByte(ByteFeed& feed) { return feed.next(feed.context); }

// Bytes held in memory.
struct MemoryBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

inline int nextMemoryByte(void* context)
{
    auto* bytes = static_cast<MemoryBytes*>(context);
    if (bytes->position >= bytes->size)
        return -1;
    return bytes->data[bytes->position++];
}

inline ByteFeed feedFromMemory(MemoryBytes& bytes) { return {&bytes, nextMemoryByte}; }

} // namespace dithra
