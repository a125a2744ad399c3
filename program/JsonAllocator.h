// The allocator of the lookups' JSON trees. An object of one lookup is a
// few hundred small blocks (each [key, value] pair is an array and two
// strings) made and freed together, line after line of a batch. The heap's
// own per-thread lists keep a handful of blocks of a size; past that the
// blocks go to lists that the next larger request sweeps, which showed as a
// tenth of a batch's time. Here each thread keeps up to kJsonPoolDepth
// freed blocks of each small size for its next tree.
//
// Any thread may allocate and free (a block freed by another thread than
// the one that made it simply joins that thread's lists). Blocks of more
// than kJsonPoolLargest bytes, and every block once the thread's lists are
// gone, go to the heap directly. The lists give their blocks back to the
// heap when their thread ends.
#pragma once

#include <cstddef>

inline constexpr size_t kJsonPoolLargest = 256;
inline constexpr size_t kJsonPoolDepth = 4096;

void* JsonPoolAllocate(size_t bytes);
void JsonPoolFree(void* block, size_t bytes) noexcept;

template <typename T>
struct TJsonAllocator {
    using value_type = T;
    TJsonAllocator() noexcept = default;
    template <typename U>
    TJsonAllocator(const TJsonAllocator<U>&) noexcept {}
    T* allocate(size_t n) { return static_cast<T*>(JsonPoolAllocate(n * sizeof(T))); }
    void deallocate(T* block, size_t n) noexcept { JsonPoolFree(block, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TJsonAllocator<U>&) const noexcept {
        return true;
    }
};
