// Internal model of the xBase engine: the session, open tables, their fields,
// index tags and the tag cursor. Nothing here is exported; the C functions of
// xbase.h (Api.cpp) are the only way in. See FORMAT.md for the file layouts.
#pragma once

#include "Arena.h"
#include "KeyExpression.h"
#include "xbase.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace xb {

constexpr uint32_t kPageSize = 512;
constexpr uint32_t kTagHeaderSize = 1024;
// Bounds every descent: a child link that loops back up is caught here.
constexpr int kMaxTreeDepth = 32;
// Index pages cached by default: 64 MiB, enough to hold every tag of a
// master of a few million rows; code4indexCacheSize sets another bound.
constexpr size_t kCachePages = 131072;
// The files are re-checked at most this often (by the coarse monotonic
// clock, which costs no system call); with read optimisation off, every
// call that reads from a file checks them first as well.
constexpr int64_t kRecheckNanos = 1000000000;
// Returned deep inside a call when a file turned out changed since it was
// opened: the call drops what it has, reopens the table and starts again.
// Never recorded as the engine's error.
constexpr int kChanged = -1000;
// Table records are cached in blocks of whole records of up to 4 KiB;
// 1024 of them bound the record cache to 4 MiB per engine.
constexpr uint32_t kBlockSize = 4096;
constexpr size_t kCacheBlocks = 1024;
// Blocks missed once are remembered in this many slots (see RepeatFilter).
constexpr size_t kRepeatSlots = 4096;
// Decoded leaves are kept up to this many bytes per engine (the leaves a
// 1,000,000-row master's lookups touch fit in it).
constexpr size_t kLeafCacheBytes = size_t{32} << 20;
// Largest flattened level kept for one tag (see BuildFences).
constexpr size_t kFenceBytes = size_t{16} << 20;
// Single records read at random are kept whole, up to this many bytes per
// engine (code4recordCacheSize sets another bound): lookups spread over a
// table far larger than the block cache then find the records they touched
// before in memory.
constexpr size_t kRecordCacheBytes = size_t{48} << 20;

// Reads exactly size bytes at offset. A short read (the file shrank while
// open) gives XB_E_READ, like any failing read; 0 on success.
int ReadExact(int fd, uint64_t offset, void* buffer, size_t size);
// Reads up to size bytes at offset, fewer only at the end of the file; got
// receives how many. 0, or XB_E_READ when the read fails.
int ReadUpTo(int fd, uint64_t offset, void* buffer, size_t size, size_t& got);

// Starts loading every cache line of [p, p + bytes) at once. A search then
// finds the lines it reaches already arriving, instead of waiting for each
// in turn: what a lookup in a large table waits for is memory, one line
// after another, far more than the instructions it runs.
inline void Prefetch(const void* p, size_t bytes) {
    constexpr uintptr_t kLine = 64;
    const uintptr_t end = reinterpret_cast<uintptr_t>(p) + bytes;
    for (uintptr_t at = reinterpret_cast<uintptr_t>(p) & ~(kLine - 1); at < end; at += kLine)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// The two caches below evict with a clock: a ring of their entries and a
// hand that clears the mark of a used entry and takes the first unmarked one.
// A new entry, pushed last, is put just behind the hand, which comes back to
// it after a whole turn; the entry standing there moves to the end, still
// ahead of the hand. moved(place) is told of every element put in a new
// place. (Left at the end, where the hand takes the entries moved into the
// places it frees, new entries were taken before old ones.)
template <typename Element, typename Moved>
void PlaceBehindHand(std::vector<Element>& ring, size_t& hand, Moved&& moved) {
    if (hand >= ring.size()) hand = 0;
    if (hand + 1 < ring.size()) {
        std::swap(ring[hand], ring.back());
        moved(ring.size() - 1);
    }
    moved(hand);
    ++hand;
}

// Hash index from a 64-bit key to a small value, open addressing with
// linear probing and the keys inline: a hit costs one probe of one cache
// line, where a node-based map costs a bucket, a node and the value. Only the
// calls the caches below use: find (null when absent), operator[], erase,
// clear. A pointer from find is invalidated by the next insertion or erase.
// The key ~0 marks a free slot and is never stored (file ids never reach it).
template <typename Value>
class FlatIndex {
public:
    struct Slot {
        uint64_t first = kFree;
        Value second{};
    };
    FlatIndex() { m_slots.resize(kMinSlots); }

    Slot* find(uint64_t key) {
        for (size_t i = Home(key);; i = (i + 1) & Mask()) {
            Slot& slot = m_slots[i];
            if (slot.first == key) return &slot;
            if (slot.first == kFree) return nullptr;
        }
    }
    Slot* end() { return nullptr; }
    Value& operator[](uint64_t key) {
        if (Slot* slot = find(key)) return slot->second;
        if ((m_size + 1) * 2 > m_slots.size()) Grow();
        size_t i = Home(key);
        while (m_slots[i].first != kFree) i = (i + 1) & Mask();
        m_slots[i].first = key;
        m_slots[i].second = Value{};
        ++m_size;
        return m_slots[i].second;
    }
    void erase(uint64_t key) {
        if (Slot* slot = find(key)) erase(slot);
    }
    // Backward-shift deletion: later entries of the probe run move up, so no
    // tombstones accumulate.
    void erase(Slot* slot) {
        size_t hole = static_cast<size_t>(slot - m_slots.data());
        for (size_t i = (hole + 1) & Mask();; i = (i + 1) & Mask()) {
            Slot& next = m_slots[i];
            if (next.first == kFree) break;
            const size_t home = Home(next.first);
            // Moves up unless its home lies cyclically in (hole, i].
            if (((i - home) & Mask()) >= ((i - hole) & Mask())) {
                m_slots[hole] = next;
                hole = i;
            }
        }
        m_slots[hole].first = kFree;
        --m_size;
    }
    void clear() {
        m_slots.assign(kMinSlots, Slot{});
        m_size = 0;
    }

private:
    static constexpr uint64_t kFree = ~uint64_t{0};
    static constexpr size_t kMinSlots = 64;
    size_t Mask() const { return m_slots.size() - 1; }
    // Fibonacci hashing: the top bits of the product. Keys in arithmetic
    // progression (the records of one make and year lie a fixed stride
    // apart) spread evenly there, where middle bits of the product put them
    // into long probe runs. The slots are a power of two, 2^k of them: the
    // top k bits.
    size_t Home(uint64_t key) const {
        const int shift = std::countl_zero(m_slots.size()) + 1;
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
    }
    void Grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_size = 0;
        for (const Slot& slot : old)
            if (slot.first != kFree) (*this)[slot.first] = slot.second;
    }
    std::vector<Slot> m_slots;
    size_t m_size = 0;
};

// LRU cache of fixed-size blocks keyed by (file, block number), each with
// the number of valid bytes it holds. A pointer handed out stays valid until
// the next Insert, Claim, DropFile or Clear. Nodes of evicted blocks are
// reused, so memory is bounded by the capacity.
template <size_t BlockBytes>
class LruCache {
public:
    explicit LruCache(size_t capacity) : m_capacity(capacity) {}

    const uint8_t* Find(uint32_t fileId, uint32_t block, uint32_t& length) {
        auto it = m_index.find(Key(fileId, block));
        if (it == m_index.end()) return nullptr;
        // Marked rather than moved to the front: a hit touches one node, not
        // three. Eviction gives marked nodes a second chance (see Claim).
        it->second->referenced = true;
        length = it->second->length;
        return it->second->bytes.data();
    }
    const uint8_t* Find(uint32_t fileId, uint32_t block) {
        uint32_t length = 0;
        return Find(fileId, block, length);
    }

    // Makes room for a block that Find did not have and hands out its
    // buffer of BlockBytes to be filled; then Keep makes it found, or Discard
    // gives it back. Null when the capacity is 0.
    uint8_t* Claim(uint32_t fileId, uint32_t block) {
        if (m_capacity == 0) return nullptr;
        if (m_lru.size() >= m_capacity) {
            // Nodes used since they last passed the end go round once more.
            for (size_t spins = 0; m_lru.back().referenced && spins < m_lru.size(); ++spins) {
                m_lru.back().referenced = false;
                m_lru.splice(m_lru.begin(), m_lru, std::prev(m_lru.end()));
            }
            // Reuse the least recently used node instead of allocating.
            m_index.erase(m_lru.back().key);
            m_lru.splice(m_lru.begin(), m_lru, std::prev(m_lru.end()));
        } else {
            m_lru.emplace_front();
        }
        Entry& entry = m_lru.front();
        entry.key = Key(fileId, block);
        entry.length = 0;
        entry.referenced = false;
        return entry.bytes.data();
    }
    void Keep(uint32_t length) {
        Entry& entry = m_lru.front();
        entry.length = length;
        m_index[entry.key] = m_lru.begin();
    }
    void Discard() { m_lru.pop_front(); }
    // True when a Claim would evict a block.
    bool Full() const { return m_lru.size() >= m_capacity; }
    // A new bound; blocks beyond it are evicted, least recently used first.
    void SetCapacity(size_t capacity) {
        m_capacity = capacity;
        while (m_lru.size() > m_capacity) {
            m_index.erase(m_lru.back().key);
            m_lru.pop_back();
        }
    }
    size_t Capacity() const { return m_capacity; }

    // Copies a whole block in; null when the capacity is 0.
    const uint8_t* Insert(uint32_t fileId, uint32_t block, const uint8_t* bytes) {
        uint32_t length = 0;
        uint8_t* buffer = const_cast<uint8_t*>(Find(fileId, block, length));
        if (buffer == nullptr) buffer = Claim(fileId, block);
        if (buffer == nullptr) return nullptr;
        std::memcpy(buffer, bytes, BlockBytes);
        Keep(BlockBytes);
        return buffer;
    }

    void DropFile(uint32_t fileId) {
        for (auto it = m_lru.begin(); it != m_lru.end();) {
            if ((it->key >> 32) == fileId) {
                m_index.erase(it->key);
                it = m_lru.erase(it);
            } else {
                ++it;
            }
        }
    }
    void Clear() {
        m_index.clear();
        m_lru.clear();
    }

private:
    struct Entry {
        uint64_t key = 0;
        uint32_t length = 0;
        bool referenced = false;
        std::array<uint8_t, BlockBytes> bytes;
    };
    static uint64_t Key(uint32_t fileId, uint32_t block) {
        return (static_cast<uint64_t>(fileId) << 32) | block;
    }
    size_t m_capacity;
    std::list<Entry> m_lru;  // most recently used first
    FlatIndex<typename std::list<Entry>::iterator> m_index;
};

// Remembers recently missed keys in a direct-mapped table, so that once the
// cache is full only a block missed a second time is read whole into it:
// lookups spread over far more blocks than the cache holds then cost a
// record's read, not a block's, and do not evict blocks that are in use.
class RepeatFilter {
public:
    // True when key was seen since its slot last changed; records it if not.
    bool SeenAgain(uint64_t key) {
        const uint64_t mark = key + 1;  // 0 marks an empty slot
        uint64_t& slot = m_slots[(mark * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
        if (slot == mark) return true;
        slot = mark;
        return false;
    }
    void Clear() { m_slots.fill(0); }

private:
    static constexpr int kSlotBits = 12;
    static_assert(kRepeatSlots == size_t{1} << kSlotBits, "slots are indexed by kSlotBits bits");
    std::array<uint64_t, kRepeatSlots> m_slots{};
};

// Cache of single records keyed by (file, record number), bounded in bytes
// (each entry counted with its bookkeeping). An entry is one allocation: its
// header and then the record's bytes, so a hit costs the index probe and the
// record itself, and a table reads its fields straight from the entry. A
// table standing on an entry pins it: an evicted entry that is still pinned
// stays alive, outside the bound, until its table moves on (one per table at
// most). Eviction is second-chance over a ring of the entries (a clock, see
// PlaceBehindHand), so that every entry gets a whole turn. File ids are
// never reused, so the records of a closed or reopened file are never found
// again; they age out under the bound instead of costing a scan at every
// close.
//
// A hint is where an entry was last found: its place in the ring plus one (0
// for none). A leaf keeps one beside each of its record numbers, so a seek
// reaches its record through the ring, a far smaller array than the index,
// which at a million records no longer stays in the processor's cache. A
// hint is only ever checked, never trusted: an entry that moved or left
// costs the ordinary probe, which writes the hint anew.
class RecordCache {
public:
    struct Entry {
        uint64_t key = 0;
        uint32_t length = 0;
        uint32_t pins = 0;  // tables standing on it
        uint32_t slot = 0;  // its place in the ring while cached
        // Tells this entry from any other ever made (a leaf remembers it
        // beside an entry whose key these bytes were found to hold).
        uint32_t serial = 0;
        bool cached = true;
        bool referenced = false;
        uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    };

    RecordCache(size_t bytes, Arena& arena) : m_budget(bytes), m_arena(arena) {}
    ~RecordCache() { Clear(); }
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;

    // The record's entry (length as inserted), or null; hint (null for none)
    // is tried first and updated. Valid until the next Insert, SetBudget or
    // Clear unless pinned.
    Entry* Find(uint32_t fileId, uint32_t recNo, uint32_t length, uint32_t* hint = nullptr) {
        const uint64_t key = Key(fileId, recNo);
        Entry* entry = nullptr;
        if (hint != nullptr && *hint != 0 && *hint <= m_ring.size() &&
            m_ring[*hint - 1]->key == key) {
            entry = m_ring[*hint - 1];
        } else {
            auto* slot = m_index.find(key);
            if (slot == nullptr) return nullptr;
            entry = slot->second;
            if (hint != nullptr) *hint = HintOf(entry);
        }
        if (entry->length != length) return nullptr;
        entry->referenced = true;  // a second chance at eviction, as in LruCache
        return entry;
    }
    static uint32_t HintOf(const Entry* entry) { return entry->slot + 1; }
    // The new entry, or null when one record alone exceeds the bound.
    Entry* Insert(uint32_t fileId, uint32_t recNo, const uint8_t* bytes, uint32_t length) {
        const size_t cost = Cost(length);
        if (cost > m_budget) return nullptr;
        const uint64_t key = Key(fileId, recNo);
        if (auto* slot = m_index.find(key)) Remove(slot->second);
        Evict(m_budget - cost);
        Entry* entry = Allocate(length);
        entry->key = key;
        entry->length = length;
        // 0 and 1 are a leaf's marks for "never" and "from the record buffer".
        if (++m_serial < 2) m_serial = 2;
        entry->serial = m_serial;
        entry->referenced = true;  // in use as it comes in
        std::memcpy(entry->Bytes(), bytes, length);
        m_ring.push_back(entry);
        PlaceBehindHand(m_ring, m_hand,
                        [&](size_t at) { m_ring[at]->slot = static_cast<uint32_t>(at); });
        m_index[key] = entry;
        m_used += cost;
        return entry;
    }
    static void Pin(Entry* entry) { ++entry->pins; }
    void Unpin(Entry* entry) {
        if (--entry->pins == 0 && !entry->cached) Free(entry);
    }
    void SetBudget(size_t bytes) {
        m_budget = bytes;
        Evict(m_budget);
    }
    void Clear() {
        while (!m_ring.empty()) Remove(m_ring.back());
        m_hand = 0;
    }

private:
    static uint64_t Key(uint32_t fileId, uint32_t recNo) {
        return (static_cast<uint64_t>(fileId) << 32) | recNo;
    }
    static size_t Cost(uint32_t length) { return length + 96; }
    Entry* Allocate(uint32_t length) {
        return new (m_arena.Allocate(sizeof(Entry) + length)) Entry();
    }
    void Free(Entry* entry) { m_arena.Free(entry, sizeof(Entry) + entry->length); }
    // Out of the ring and the index; freed unless a table stands on it. The
    // last entry of the ring takes its place.
    void Remove(Entry* entry) {
        m_index.erase(entry->key);
        Entry* last = m_ring.back();
        m_ring[entry->slot] = last;
        last->slot = entry->slot;
        m_ring.pop_back();
        m_used -= Cost(entry->length);
        entry->cached = false;
        if (entry->pins == 0) Free(entry);
    }
    void Evict(size_t until) {
        size_t spins = 0;
        while (m_used > until && !m_ring.empty()) {
            if (m_hand >= m_ring.size()) m_hand = 0;
            Entry* entry = m_ring[m_hand];
            if ((entry->referenced || entry->pins > 0) && spins++ < 2 * m_ring.size()) {
                entry->referenced = false;
                ++m_hand;
                continue;
            }
            Remove(entry);  // the hand now points at the entry moved into the slot
        }
    }
    size_t m_budget;
    size_t m_used = 0;
    std::vector<Entry*> m_ring;
    size_t m_hand = 0;
    FlatIndex<Entry*> m_index;
    Arena& m_arena;
    uint32_t m_serial = 1;
};

// One decoded leaf page in one allocation: this header, then the record
// numbers, the record cache's hints for them, the marks of the entries whose
// records were found to hold their keys, and the keys expanded to full
// length, back to back. Shared by the engine's decoded leaves and the tables
// standing on it, counted without atomics (an engine is used by one thread at
// a time); its entries never change once decoded, only the hints beside
// them (see RecordCache). The empty leaf is a static that is never counted.
struct Leaf {
    uint32_t offset = 0;
    uint32_t left = 0;
    uint32_t right = 0;
    int count = 0;
    int keyLength = 0;  // of the tag it was decoded for
    uint8_t fill = 0;
    bool immortal = false;
    bool referenced = false;  // LeafCache: a second chance at eviction
    uint32_t refs = 0;
    uint32_t size = 0;       // bytes of the allocation
    Arena* arena = nullptr;  // where it was allocated
    uint32_t* records = nullptr;
    uint32_t* hints = nullptr;  // where each record was last found in the record cache
    // For each entry, once its record was read and held the entry's key:
    // the serial of the record cache's entry those bytes were, or 1 when
    // they were not cached (0: never checked). The same cached bytes need
    // not be checked again, and a seek that must look at its neighbour's
    // record (see SeekProbe) need not read a record checked before.
    uint32_t* checked = nullptr;
    uint8_t* keys = nullptr;
    const uint8_t* Key(int i, int length) const { return keys + static_cast<size_t>(i) * length; }
    // Room for `capacity` entries of keys of `length` bytes (count 0).
    static Leaf* Create(int capacity, int length, Arena& arena) {
        const size_t n = static_cast<size_t>(capacity);
        const size_t size = sizeof(Leaf) + 3 * n * sizeof(uint32_t) + n * length;
        Leaf* leaf = new (arena.Allocate(size)) Leaf();
        leaf->arena = &arena;
        leaf->keyLength = length;
        leaf->size = static_cast<uint32_t>(size);
        leaf->records = reinterpret_cast<uint32_t*>(leaf + 1);
        leaf->hints = leaf->records + n;
        std::fill_n(leaf->hints, n, 0u);
        leaf->checked = leaf->hints + n;
        std::fill_n(leaf->checked, n, 0u);
        leaf->keys = reinterpret_cast<uint8_t*>(leaf->checked + n);
        return leaf;
    }
    // Bytes it is counted for in the engine's bound.
    size_t Cost() const {
        return static_cast<size_t>(count) *
                   (static_cast<size_t>(keyLength) + 3 * sizeof(uint32_t)) +
               160;
    }
};
static_assert(sizeof(Leaf) % alignof(uint32_t) == 0, "records follow the header");

// Frees a leaf made by Leaf::Create (Index.cpp).
void Destroy(Leaf* leaf);

// The leaf of a table that stands on none.
inline Leaf* EmptyLeaf() {
    static Leaf empty = [] {
        Leaf leaf;
        leaf.immortal = true;
        return leaf;
    }();
    return &empty;
}

// A counted reference to a leaf; never null (the empty leaf stands in).
class LeafRef {
public:
    LeafRef() : m_leaf(EmptyLeaf()) {}
    // Takes over a leaf just created (its count 0).
    static LeafRef Adopt(Leaf* leaf) {
        LeafRef ref;
        ref.m_leaf = leaf;
        ++leaf->refs;
        return ref;
    }
    LeafRef(const LeafRef& other) : m_leaf(other.m_leaf) { Acquire(); }
    LeafRef(LeafRef&& other) noexcept : m_leaf(other.m_leaf) { other.m_leaf = EmptyLeaf(); }
    explicit LeafRef(Leaf* leaf) : m_leaf(leaf) { Acquire(); }
    LeafRef& operator=(const LeafRef& other) {
        if (m_leaf != other.m_leaf) {
            Release();
            m_leaf = other.m_leaf;
            Acquire();
        }
        return *this;
    }
    LeafRef& operator=(LeafRef&& other) noexcept {
        if (this != &other) {
            Release();
            m_leaf = other.m_leaf;
            other.m_leaf = EmptyLeaf();
        }
        return *this;
    }
    ~LeafRef() { Release(); }
    const Leaf* operator->() const { return m_leaf; }
    const Leaf& operator*() const { return *m_leaf; }
    Leaf* get() const { return m_leaf; }
    void reset() {
        Release();
        m_leaf = EmptyLeaf();
    }

private:
    void Acquire() {
        if (!m_leaf->immortal) ++m_leaf->refs;
    }
    void Release() {
        if (!m_leaf->immortal && --m_leaf->refs == 0) Destroy(m_leaf);
    }
    Leaf* m_leaf;
};

// Leaves already decoded, keyed by (index file, page offset), bounded in
// bytes: a seek on a warm tag then stands on its leaf instead of decoding
// the page again. The cache holds a reference to each leaf it keeps; a
// table keeps the one it stands on after it is evicted. Eviction is
// second-chance over a ring, as for records, and entries of a reopened
// file age out. The index gives a leaf's place in the ring; a hint (that
// place plus one, 0 for none, see RecordCache) kept by the caller is tried
// first. A leaf found is prefetched whole: a seek's search through it then
// waits for memory about once rather than once for every line it reaches.
class LeafCache {
public:
    explicit LeafCache(size_t bytes) : m_budget(bytes) {}
    ~LeafCache() { Clear(); }
    LeafCache(const LeafCache&) = delete;
    LeafCache& operator=(const LeafCache&) = delete;

    // The leaf decoded for a tag of this key length and fill, or null; hint
    // (null for none) is tried first and updated.
    Leaf* Find(uint32_t fileId, uint32_t offset, int keyLength, uint8_t fill,
               uint32_t* hint = nullptr) {
        const uint64_t key = Key(fileId, offset);
        uint32_t at = 0;
        if (hint != nullptr && *hint != 0 && *hint <= m_ring.size() &&
            m_ring[*hint - 1].key == key) {
            at = *hint - 1;
        } else {
            auto* slot = m_index.find(key);
            if (slot == nullptr) return nullptr;
            at = slot->second;
            if (hint != nullptr) *hint = at + 1;
        }
        const Kept& kept = m_ring[at];
        Leaf* leaf = kept.leaf.get();
        Prefetch(leaf, kept.size);
        if (leaf->keyLength != keyLength || leaf->fill != fill) return nullptr;
        leaf->referenced = true;
        return leaf;
    }
    void Insert(uint32_t fileId, const LeafRef& ref) {
        Leaf* leaf = ref.get();
        const size_t cost = leaf->Cost();
        if (cost > m_budget || leaf->immortal) return;
        const uint64_t key = Key(fileId, leaf->offset);
        if (auto* slot = m_index.find(key)) {
            if (m_ring[slot->second].leaf.get() == leaf) return;
            Remove(slot->second);
        }
        Evict(m_budget - cost);
        leaf->referenced = true;  // in use as it comes in
        m_ring.push_back({key, LeafRef(ref), leaf->size});
        PlaceBehindHand(m_ring, m_hand,
                        [&](size_t at) { m_index[m_ring[at].key] = static_cast<uint32_t>(at); });
        m_used += cost;
    }
    void SetBudget(size_t bytes) {
        m_budget = bytes;
        Evict(m_budget);
    }
    void Clear() {
        m_index.clear();
        m_ring.clear();
        m_hand = 0;
        m_used = 0;
    }

private:
    struct Kept {
        uint64_t key;
        LeafRef leaf;
        uint32_t size;  // the leaf's, read without touching it
    };
    static uint64_t Key(uint32_t fileId, uint32_t offset) {
        return (static_cast<uint64_t>(fileId) << 32) | offset;
    }
    // Out of the ring and the index; the last of the ring takes its place.
    void Remove(uint32_t at) {
        m_index.erase(m_ring[at].key);
        m_used -= m_ring[at].leaf->Cost();
        if (at + 1 != m_ring.size()) {
            m_ring[at] = std::move(m_ring.back());
            m_index[m_ring[at].key] = at;
        }
        m_ring.pop_back();  // drops the cache's reference
    }
    void Evict(size_t until) {
        size_t spins = 0;
        while (m_used > until && !m_ring.empty()) {
            if (m_hand >= m_ring.size()) m_hand = 0;
            Leaf* leaf = m_ring[m_hand].leaf.get();
            if (leaf->referenced && spins++ < m_ring.size()) {
                leaf->referenced = false;
                ++m_hand;
                continue;
            }
            Remove(static_cast<uint32_t>(m_hand));  // the hand now points at the one moved in
        }
    }
    size_t m_budget;
    size_t m_used = 0;
    std::vector<Kept> m_ring;
    size_t m_hand = 0;
    FlatIndex<uint32_t> m_index;  // key to place in the ring
};

// Index pages, keyed by their offset in the file.
using PageCache = LruCache<kPageSize>;
// Blocks of whole table records, keyed by block number (see Table.cpp).
using BlockCache = LruCache<kBlockSize>;

}  // namespace xb

struct XbData;

struct XbEngine {
    int errorCode = 0;
    int singleOpen = 0;
    int lockAttempts = 0;
    int readOnly = 0;
    int autoOpen = 1;  // open the production index with the table
    bool optimize = false;
    uint32_t lastFileId = 0;
    xb::Arena arena;                                        // before what it holds
    xb::PageCache cache{xb::kCachePages};                   // index pages
    xb::BlockCache blocks{xb::kCacheBlocks};                // table records
    xb::RepeatFilter blockMisses;                           // which blocks to cache
    xb::RecordCache records{xb::kRecordCacheBytes, arena};  // single records read at random
    xb::LeafCache leaves{xb::kLeafCacheBytes};              // decoded index leaves
    std::list<std::unique_ptr<XbData>> tables;

    // The first error wins until code4errorCode reads it. kChanged is no
    // error: the call that met it starts again.
    int Fail(int code) {
        if (errorCode == 0 && code != xb::kChanged) errorCode = code;
        return code;
    }
};

struct XbField {
    XbData* data = nullptr;
    std::string name;  // upper case
    char type = 'C';
    uint32_t offset = 0;  // within the record, deletion byte at 0
    uint32_t length = 0;
    int decimals = 0;
    std::string text;  // f4str's buffer: length bytes and a NUL
};

namespace xb {

// How key bytes are formed, known from the key expression: a bare field of a
// binary-keyed type gives fixed-size binary keys (trailing NULs); anything
// else is a character key (trailing blanks).
enum class KeyKind { Character, Integer, Number, Date, Binary };

// How a tag's keys are made from its records, so that a record reached
// through the tag can be checked against the key that led to it: the tag's
// expression evaluated on the record, or a bare field turned into a binary
// key. Shared by the tag's copies (a reopened table takes its new tags).
struct KeyCheck {
    enum class Mode { Expression, Integer, Number, Double, Date, Unchecked };
    Mode mode = Mode::Unchecked;
    std::unique_ptr<TKeyExpression> expression;  // Mode::Expression
    uint32_t offset = 0;                         // the bare field of the other modes
    uint32_t length = 0;
    mutable std::vector<uint8_t> key;  // the key computed last
};

// What identifies the file behind a path: a file replaced under the same
// name (another inode) or changed in place (size, modification time) no
// longer matches.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0;
    int64_t mtimeSeconds = 0;
    long mtimeNanos = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of an open file, or of the file at a path now; false when
// there is none.
bool IdentityOf(int fd, FileIdentity& out);
bool IdentityAt(const std::string& path, FileIdentity& out);

// The compound index file with its page reader.
struct IndexFile {
    int fd = -1;
    uint32_t id = 0;
    uint64_t size = 0;  // at open; a later shrink shows as a short read
    std::string path;
    FileIdentity identity;
    std::array<uint8_t, kPageSize> scratch{};
    ~IndexFile();
};

}  // namespace xb

struct XbTag {
    XbData* data = nullptr;
    std::string alias;   // upper case
    std::string expr;    // key expression text
    std::string filter;  // FOR expression, "" when none
    uint32_t header = 0;
    uint32_t root = 0;
    int keyLength = 0;
    bool unique = false;
    bool descending = false;
    bool machineCollation = true;
    xb::KeyKind kind = xb::KeyKind::Character;
    std::shared_ptr<const xb::KeyCheck> check;  // never null once the index is open
    uint8_t fill = ' ';
    int leafDepth = -1;  // where the last descent met a leaf (see Descend)
    // The level above the leaves, flattened (Index.cpp, BuildFences): 0 not
    // built yet, 1 built, -1 not usable. Dropped when the file is reopened.
    int fenceState = 0;
    std::vector<uint8_t> fenceKeys;       // separators, keyLength bytes each
    std::vector<uint32_t> fenceChildren;  // the leaf each separator ends
    std::vector<uint64_t> fenceTop;       // leading bytes of every 16th separator
    std::vector<uint32_t> fenceHints;     // the decoded leaves' hint for each leaf
    std::string keyText;                  // t4key's buffer: keyLength bytes and a NUL
};

enum class XbPosition { None, Record, Eof };

struct XbData {
    XbEngine* engine = nullptr;
    std::string path;
    int fd = -1;
    uint32_t fileId = 0;  // the table file's key in the engine's record cache
    uint8_t version = 0;
    uint32_t recordCount = 0;
    uint32_t headerLength = 0;
    uint32_t recordLength = 0;
    uint8_t tableFlags = 0;
    std::vector<std::unique_ptr<XbField>> fields;

    // Current position. The record bytes are read on first use after a step
    // (recordLoaded false), so walking a tag costs no read per step.
    XbPosition position = XbPosition::None;
    uint32_t recNo = 0;
    bool recordLoaded = false;
    std::vector<uint8_t> record;  // records read from the file land here
    std::vector<uint8_t> peeked;  // records only looked at (CheckEntry) land here
    // The current record's bytes while recordLoaded: the record buffer, or
    // the record cache's entry this table pins.
    const uint8_t* recordBytes = nullptr;
    xb::RecordCache::Entry* pinned = nullptr;

    std::unique_ptr<xb::IndexFile> index;
    std::vector<std::unique_ptr<XbTag>> tags;
    XbTag* selected = nullptr;

    // Noticing a change of the files while open. Once watching (after the
    // open), every call starts with BeginCall and every read from a file
    // first checks both files (once per call); a change makes the table
    // stale until Refresh has reopened it.
    bool watching = false;
    bool stale = false;
    bool checkedThisCall = false;
    int64_t lastChecked = 0;  // coarse monotonic nanoseconds
    xb::FileIdentity identity;

    // The tag cursor: valid when cursorTag is the selected tag and the table
    // stands on the record at cursorIndex of the decoded leaf (shared with
    // the engine's decoded leaves, never changed once decoded).
    XbTag* cursorTag = nullptr;
    // The tag whose entry led to the current record (null when it was
    // reached by record number): its bytes, once read, are checked against
    // that entry's key.
    XbTag* via = nullptr;
    xb::LeafRef leaf;
    // The tag whose page `leaf` decodes, while that page may be reused
    // without decoding it again (read optimisation on); null otherwise.
    XbTag* leafTag = nullptr;
    int cursorIndex = -1;
    std::vector<uint8_t> probe;  // d4seek's and d4seekNext's key probe
    uint32_t hopsForward = 0;    // leaf hops since the last turn; bounds a walk
    uint32_t hopsBackward = 0;

    ~XbData();
    int Fail(int code) { return engine->Fail(code); }
    // The current record is the cache's entry, or the record buffer.
    void UseEntry(xb::RecordCache::Entry* entry) {
        xb::RecordCache::Pin(entry);
        Unpin();
        pinned = entry;
        recordBytes = entry->Bytes();
    }
    void UseBuffer() {
        Unpin();
        recordBytes = record.data();
    }
    void Unpin() {
        if (pinned != nullptr) engine->records.Unpin(pinned);
        pinned = nullptr;
    }
};

namespace xb {

// Table file (Table.cpp).
int OpenTable(XbData& data);  // header and fields; 0 or negative
// Reads recNo into record; 0 or negative. A record reached through a tag
// (via) is checked against the key of the entry the cursor stands on:
// XB_E_KEY when it does not hold it.
int LoadRecord(XbData& data);
// Stands on record recNo, reached through the entry the cursor of tag via
// stands on (null: by record number); reads it at once when readNow.
int GoRecord(XbData& data, uint32_t recNo, bool readNow, XbTag* via = nullptr);

// Change checks (Table.cpp). BeginCall starts every call that may answer
// from the table: it re-checks the files when the last check is a second
// old and reopens a table found changed (0, or the error of reopening).
// CheckBeforeRead comes before every read from either file: 0, or kChanged
// (the table is then stale, and the call must Refresh and start again); it
// looks at the files only with read optimisation off, once a call.
// Refresh drops the table's cached pages and records and its position,
// reopens both files and takes their new header and tags, keeping every
// field and tag handle; a table whose fields or tags differ now stays
// stale and answers XB_E_DATA.
int BeginCall(XbData& data);
int CheckBeforeRead(XbData& data);
// After a call failed: kChanged when the files changed since they were last
// looked at (the failure was the change's), else 0.
int RecheckAfterError(XbData& data);
int Refresh(XbData& data);

// The one place where what was read of files is forgotten (Table.cpp): of
// the table's two files when they are closed or changed, or, with a null
// table, of every file of the engine (read optimisation suspended). Index
// pages, record blocks and what tables keep made from index pages (the page
// a table reuses, the tags' flattened levels) go. Records and decoded leaves
// are keyed by file ids never used again, so for one table they age out
// under their bounds instead of costing a scan; for the engine they go too.
// A table's position stays: a caller whose files changed drops it as well,
// since the leaf it stands on keeps checked marks for the files as they were.
void DropCached(XbEngine& engine, XbData* table);

// Index file (Index.cpp). Cursor calls answer 0 when the cursor stands on an
// entry, XB_EOF when it ran off the end (either end), negative on damage.
int OpenIndex(XbData& data, const std::string& cdxPath);
int CursorFirst(XbData& data, XbTag& tag);
int CursorLast(XbData& data, XbTag& tag);
int CursorNext(XbData& data, XbTag& tag);
int CursorPrev(XbData& data, XbTag& tag);
// First entry whose leading n key bytes are >= probe (> probe when strict).
int CursorLowerBound(XbData& data, XbTag& tag, const uint8_t* probe, int n, bool strict);
// Finds the entry of the current record by a walk (after a change of tag).
int CursorLocate(XbData& data, XbTag& tag, uint32_t recNo);
// 0 when the record holds the key, XB_E_KEY when it does not (Index.cpp).
int CheckKey(const XbTag& tag, const uint8_t* record, const uint8_t* key);
// Checks that the record of the leaf's entry i holds the entry's key,
// without standing on it or caching it (a seek's look at its neighbours
// would otherwise double what the caches must hold); an entry checked
// before is not read again. 0 or negative (Table.cpp).
int CheckEntry(XbData& data, const XbTag& tag, Leaf& leaf, int i);
// Builds a seek probe from key text; n receives its length. 0 or negative.
int MakeProbe(const XbTag& tag, const char* text, std::vector<uint8_t>& probe, int& n,
              bool& tooLong);

}  // namespace xb
