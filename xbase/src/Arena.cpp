#include "Arena.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/Sanitizer.h"

namespace xb {
namespace {

constexpr bool kOrdinaryHeap = platform::kAddressSanitizer;

// A chunk aligned to its size (so that it can be one huge page): twice the
// size is mapped and the ends beyond the aligned middle are given back.
void* MapChunk(size_t bytes) {
    void* mapped =
        ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (start + bytes - 1) & ~(uintptr_t{bytes} - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const uintptr_t end = start + 2 * bytes;
    if (end > aligned + bytes)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), end - aligned - bytes);
    void* chunk = reinterpret_cast<void*>(aligned);
    ::madvise(chunk, bytes, MADV_HUGEPAGE);  // a request; refused where huge pages are off
    return chunk;
}

}  // namespace

Arena::~Arena() {
    for (void* chunk : m_chunks) ::munmap(chunk, kChunkBytes);
}

void* Arena::Allocate(size_t bytes) {
    if (kOrdinaryHeap || bytes > kLargest) return ::operator new(bytes);
    const size_t cls = ClassOf(bytes);
    if (FreeBlock* block = m_free[cls]) {
        m_free[cls] = block->next;
        return block;
    }
    const size_t size = cls * kClassBytes;
    if (m_next == nullptr || static_cast<size_t>(m_end - m_next) < size) {
        m_chunks.reserve(m_chunks.size() + 1);  // may throw before the chunk is mapped
        void* chunk = MapChunk(kChunkBytes);
        m_chunks.push_back(chunk);
        m_next = static_cast<char*>(chunk);
        m_end = m_next + kChunkBytes;
    }
    void* block = m_next;
    m_next += size;
    return block;
}

void Arena::Free(void* block, size_t bytes) {
    if (block == nullptr) return;
    if (kOrdinaryHeap || bytes > kLargest) {
        ::operator delete(block);
        return;
    }
    const size_t cls = ClassOf(bytes);
    auto* free = new (block) FreeBlock{m_free[cls]};
    m_free[cls] = free;
}

}  // namespace xb
