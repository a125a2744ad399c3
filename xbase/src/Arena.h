// Memory for an engine's cached records and decoded leaves. A lookup in a
// large table reaches a leaf and a record somewhere in tens of megabytes of
// them; from the ordinary heap, in pages of 4 KiB, each of those accesses
// also misses the processor's cache of address translations. The arena
// carves them from chunks of 2 MiB that the kernel is asked to back with huge
// pages (where it is set to grant them on request; elsewhere they are
// ordinary pages, and nothing else changes).
//
// Blocks come in classes of 64 bytes; a freed block goes back to its class
// and is reused for the next block of that class, so the memory an arena holds
// follows the largest the caches have held of each class, which their bounds
// limit. Chunks go back to the system with the arena. Blocks above 64 KiB,
// and every block in builds with the address sanitizer (which then sees each
// one), come from the ordinary heap. Not thread-safe: one per engine.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace xb {

class Arena {
public:
    Arena() = default;
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // At least `bytes` bytes, aligned for any object; throws std::bad_alloc.
    void* Allocate(size_t bytes);
    // Gives back a block from Allocate, with the size it was asked for.
    void Free(void* block, size_t bytes);

private:
    static constexpr size_t kClassBytes = 64;
    static constexpr size_t kLargest = size_t{64} << 10;
    static constexpr size_t kChunkBytes = size_t{2} << 20;
    static size_t ClassOf(size_t bytes) { return (bytes + kClassBytes - 1) / kClassBytes; }

    struct FreeBlock {
        FreeBlock* next;
    };
    std::array<FreeBlock*, kLargest / kClassBytes + 1> m_free{};  // by class
    std::vector<void*> m_chunks;
    char* m_next = nullptr;  // the rest of the newest chunk
    char* m_end = nullptr;
};

}  // namespace xb
