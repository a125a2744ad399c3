#include "JsonAllocator.h"

#include <array>
#include <new>

#include "platform/Sanitizer.h"

namespace {

// Under AddressSanitizer every block comes from the heap.
constexpr bool kOrdinaryHeap = platform::kAddressSanitizer;

constexpr size_t kGrain = 16;
constexpr size_t kClasses = kJsonPoolLargest / kGrain;

// A freed block, threaded through its own first bytes.
struct TFreeBlock {
    TFreeBlock* Next;
};
static_assert(sizeof(TFreeBlock) <= kGrain, "a block holds its link");

struct TPool {
    std::array<TFreeBlock*, kClasses> Heads{};
    std::array<size_t, kClasses> Counts{};
    ~TPool();
};

// Set when this thread's pool has been destroyed: frees after that (objects
// of static lifetime destroyed last) go to the heap.
thread_local bool t_poolGone = false;
thread_local TPool t_pool;

TPool::~TPool() {
    t_poolGone = true;
    for (TFreeBlock*& head : Heads) {
        while (head != nullptr) {
            TFreeBlock* next = head->Next;
            ::operator delete(head);
            head = next;
        }
    }
}

// The class of a small block: its size rounded up to the grain.
size_t ClassOf(size_t bytes) {
    return (bytes + kGrain - 1) / kGrain - 1;
}

}  // namespace

void* JsonPoolAllocate(size_t bytes) {
    if (kOrdinaryHeap || bytes == 0 || bytes > kJsonPoolLargest || t_poolGone)
        return ::operator new(bytes);
    const size_t c = ClassOf(bytes);
    TPool& pool = t_pool;
    if (TFreeBlock* block = pool.Heads[c]) {
        pool.Heads[c] = block->Next;
        --pool.Counts[c];
        return block;
    }
    // Made at the class's full size, so that any request of the class may
    // take it again.
    return ::operator new((c + 1) * kGrain);
}

void JsonPoolFree(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (kOrdinaryHeap || bytes == 0 || bytes > kJsonPoolLargest || t_poolGone) {
        ::operator delete(block);
        return;
    }
    const size_t c = ClassOf(bytes);
    TPool& pool = t_pool;
    if (pool.Counts[c] >= kJsonPoolDepth) {
        ::operator delete(block);
        return;
    }
    auto* free = static_cast<TFreeBlock*>(block);
    free->Next = pool.Heads[c];
    pool.Heads[c] = free;
    ++pool.Counts[c];
}
