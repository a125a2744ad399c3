// The compound index (.cdx): tag directory, tag headers and the B-tree walk.
// Every walk is bounded: descents by depth, sibling walks by a hop budget
// and by the rule that entries strictly ascend by (key, record number)
// across the whole tag, so a cycle of links is reported, never followed.
#include "Engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xb {
namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kLeafInfoStart = 24;
constexpr int kInteriorStart = 12;
constexpr int kMaxKeyLength = 240;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t Be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// memcmp of the leading n bytes, inline: the searches compare short keys
// many times a seek, where a library call costs more than the comparing.
// Eight bytes at a time, ordered as big-endian words. An empty probe (which
// matches every key) may come with no storage at all.
inline uint64_t AsBigEndian(uint64_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap64(v);
#else
    return v;
#endif
}

inline int ComparePrefix(const uint8_t* key, const uint8_t* probe, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a = 0;
        uint64_t b = 0;
        std::memcpy(&a, key + i, 8);
        std::memcpy(&b, probe + i, 8);
        if (a != b) return AsBigEndian(a) < AsBigEndian(b) ? -1 : 1;
    }
    for (; i < n; ++i) {
        if (key[i] != probe[i]) return key[i] < probe[i] ? -1 : 1;
    }
    return 0;
}

bool IsLeaf(const uint8_t* page) {
    return (Le16(page) & 2) != 0;
}

uint32_t HopBudget(const XbData& data) {
    return static_cast<uint32_t>(data.index->size / kPageSize) + 1;
}

// Node pages lie after the 1024-byte file header, on page boundaries, inside
// the file as it was at open.
bool ValidNodeOffset(const IndexFile& file, uint64_t offset) {
    return offset % kPageSize == 0 && offset >= 2 * kPageSize && offset + kPageSize <= file.size;
}

int ReadPage(XbData& data, uint32_t offset, const uint8_t*& page) {
    IndexFile& file = *data.index;
    if (!ValidNodeOffset(file, offset)) return XB_E_INDEX;
    XbEngine& engine = *data.engine;
    if (engine.optimize) {
        if (const uint8_t* cached = engine.cache.Find(file.id, offset)) {
            page = cached;
            return 0;
        }
    }
    if (int rc = CheckBeforeRead(data); rc != 0) return rc;
    if (int rc = ReadExact(file.fd, offset, file.scratch.data(), kPageSize); rc != 0) return rc;
    page = file.scratch.data();
    if (engine.optimize) {
        if (const uint8_t* cached = engine.cache.Insert(file.id, offset, page)) page = cached;
    }
    return 0;
}

int CompareEntry(const uint8_t* keyA, uint32_t recA, const uint8_t* keyB, uint32_t recB, int len) {
    const int c = std::memcmp(keyA, keyB, static_cast<size_t>(len));
    if (c != 0) return c;
    return recA < recB ? -1 : (recA > recB ? 1 : 0);
}

// Decodes the page into a new leaf of its own size (out on success).
int DecodeLeaf(const uint8_t* p, uint32_t offset, const XbTag& tag, Arena& arena, LeafRef& out) {
    const int keyLength = tag.keyLength;
    const int n = Le16(p + 2);
    auto start = [&](int capacity) {
        Leaf* leaf = Leaf::Create(capacity, keyLength, arena);
        leaf->offset = offset;
        leaf->left = Le32(p + 4);
        leaf->right = Le32(p + 8);
        leaf->fill = tag.fill;
        return leaf;
    };
    if (n == 0) {
        out = LeafRef::Adopt(start(0));
        return 0;
    }
    const int recBits = p[20];
    const int dupBits = p[21];
    const int trailBits = p[22];
    const int width = p[23];
    if (width < 1 || width > 8 || recBits < 1 || recBits > 32 || dupBits > 8 || trailBits > 8 ||
        recBits + dupBits + trailBits > width * 8) {
        return XB_E_INDEX;
    }
    const size_t infoEnd = kLeafInfoStart + static_cast<size_t>(n) * width;
    if (infoEnd > kPageSize) return XB_E_INDEX;  // more keys than the page holds
    LeafRef ref = LeafRef::Adopt(start(n));
    Leaf& leaf = *ref.get();
    const uint64_t recMask = (uint64_t{1} << recBits) - 1;
    const uint64_t dupMask = (uint64_t{1} << dupBits) - 1;
    const uint64_t trailMask = (uint64_t{1} << trailBits) - 1;
    size_t pos = kPageSize;
    const uint8_t* prev = nullptr;
    for (int i = 0; i < n; ++i) {
        const uint8_t* info = p + kLeafInfoStart + static_cast<size_t>(i) * width;
        uint64_t v = 0;
        for (int b = 0; b < width; ++b) v |= static_cast<uint64_t>(info[b]) << (8 * b);
        const uint32_t rec = static_cast<uint32_t>(v & recMask);
        const int dup = static_cast<int>((v >> recBits) & dupMask);
        const int trail = static_cast<int>((v >> (recBits + dupBits)) & trailMask);
        if (dup + trail > keyLength || (i == 0 && dup != 0)) return XB_E_INDEX;
        const size_t suffix = static_cast<size_t>(keyLength - dup - trail);
        if (pos < infoEnd + suffix) return XB_E_INDEX;  // suffixes run into the entry table
        pos -= suffix;
        uint8_t* key = leaf.keys + static_cast<size_t>(i) * keyLength;
        if (dup > 0) std::memcpy(key, prev, static_cast<size_t>(dup));
        std::memcpy(key + dup, p + pos, suffix);
        std::memset(key + dup + suffix, tag.fill, static_cast<size_t>(trail));
        if (prev != nullptr) {
            // The first dup bytes are equal by construction.
            const int c = std::memcmp(prev + dup, key + dup, static_cast<size_t>(keyLength - dup));
            if (c > 0 || (c == 0 && leaf.records[i - 1] >= rec)) {
                return XB_E_INDEX;  // out of order: damaged, or not in machine order
            }
        }
        leaf.records[i] = rec;
        prev = key;
    }
    // The free space the page declares lies exactly between the entries and
    // the keys: a changed key count or entry would leave a gap or an overlap
    // (and a key count cut short would hide the keys beyond it).
    if (pos != infoEnd + Le16(p + 12)) return XB_E_INDEX;
    leaf.count = n;
    out = std::move(ref);
    return 0;
}

// Decodes into the table's leaf, or keeps it when it already holds this page
// and cached pages are trusted.
int LoadLeaf(XbData& data, XbTag& tag, uint32_t offset, const uint8_t* page) {
    if (data.leafTag == &tag && data.leaf->offset == offset && data.engine->optimize) return 0;
    data.leafTag = nullptr;
    LeafRef fresh;
    if (int rc = DecodeLeaf(page, offset, tag, data.engine->arena, fresh); rc != 0) return rc;
    data.leaf = std::move(fresh);
    data.leafTag = &tag;
    if (data.engine->optimize) data.engine->leaves.Insert(data.index->id, data.leaf);
    return 0;
}

// With read optimisation on, the leaf at offset from the table's own leaf or
// the engine's decoded leaves, without reading its page; false when neither
// has it (or the offset holds no leaf decoded for this tag). hint: see LeafCache.
bool CachedLeaf(XbData& data, XbTag& tag, uint32_t offset, uint32_t* hint = nullptr) {
    XbEngine& engine = *data.engine;
    if (!engine.optimize) return false;
    if (data.leafTag == &tag && data.leaf->offset == offset) return true;
    Leaf* leaf = engine.leaves.Find(data.index->id, offset, tag.keyLength, tag.fill, hint);
    if (leaf == nullptr) return false;
    data.leaf = LeafRef(leaf);  // shared, searched in place: neither decoded nor copied again
    data.leafTag = &tag;
    return true;
}

int InteriorCount(const uint8_t* p, int keyLength) {
    const int n = Le16(p + 2);
    if (n < 1 || kInteriorStart + static_cast<size_t>(n) * (keyLength + 8) > kPageSize) return -1;
    return n;
}

const uint8_t* InteriorEntry(const uint8_t* p, int keyLength, int i) {
    return p + kInteriorStart + static_cast<size_t>(i) * (keyLength + 8);
}

// Index of the first leaf entry whose leading n bytes are >= probe (> when strict).
int LeafBound(const Leaf& leaf, int keyLength, const uint8_t* probe, int n, bool strict) {
    int lo = 0;
    int hi = leaf.count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = ComparePrefix(leaf.Key(mid, keyLength), probe, n);
        if (strict ? c > 0 : c >= 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Moves to the next non-empty leaf in the given direction and stands on its
// near end. XB_EOF when there is none; the cursor is then no longer usable
// (the caller leaves it: the table is past the end).
int StepLeaf(XbData& data, XbTag& tag, bool forward) {
    const int keyLength = tag.keyLength;
    std::array<uint8_t, kMaxKeyLength> edgeKey;
    const bool haveEdge = data.leaf->count > 0;
    uint32_t edgeRec = 0;
    if (haveEdge) {
        const int edge = forward ? data.leaf->count - 1 : 0;
        std::memcpy(edgeKey.data(), data.leaf->Key(edge, keyLength),
                    static_cast<size_t>(keyLength));
        edgeRec = data.leaf->records[edge];
    }
    const uint32_t budget = HopBudget(data);
    for (;;) {
        const uint32_t next = forward ? data.leaf->right : data.leaf->left;
        if (next == kNone) return XB_EOF;
        uint32_t& hops = forward ? data.hopsForward : data.hopsBackward;
        if (++hops > budget) return XB_E_INDEX;
        (forward ? data.hopsBackward : data.hopsForward) = 0;
        const uint32_t from = data.leaf->offset;
        if (!CachedLeaf(data, tag, next)) {
            const uint8_t* page = nullptr;
            if (int rc = ReadPage(data, next, page); rc != 0) return rc;
            if (!IsLeaf(page)) return XB_E_INDEX;
            if (int rc = LoadLeaf(data, tag, next, page); rc != 0) return rc;
        }
        // The sibling must link back, and the order must go on where it left off.
        if ((forward ? data.leaf->left : data.leaf->right) != from) return XB_E_INDEX;
        if (data.leaf->count == 0) continue;
        const int near = forward ? 0 : data.leaf->count - 1;
        if (haveEdge) {
            const int c = CompareEntry(data.leaf->Key(near, keyLength), data.leaf->records[near],
                                       edgeKey.data(), edgeRec, keyLength);
            if (forward ? c <= 0 : c >= 0) return XB_E_INDEX;
        }
        data.cursorIndex = near;
        return 0;
    }
}

enum class Target { First, Last, Bound };

// Every kFenceGroup-th separator's leading eight bytes, as a big-endian
// word, make the top of the flattened level (see BuildFences).
constexpr size_t kFenceGroup = 16;

// The leading m (at most 8) bytes of a key as the top of a big-endian word.
uint64_t HeadOf(const uint8_t* key, int m) {
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i) head = (head << 8) | (i < m ? key[i] : 0);
    return head;
}

// Index of the first separator of the tag's flattened level whose leading
// n bytes are >= probe (> when strict); the last when none is. The top
// words narrow the search to the groups whose first separator the probe's
// leading bytes do not already order: a group whose first separator is
// below the probe there ends before the answer, one above it starts after.
// The top fits in the nearest cache, where the separators do not.
int SeparatorBound(const XbTag& tag, const uint8_t* probe, int n, bool strict) {
    const size_t stride = static_cast<size_t>(tag.keyLength);
    const uint8_t* keys = tag.fenceKeys.data();
    const int count = static_cast<int>(tag.fenceChildren.size());
    int lo = 0;
    int hi = count;
    if (n > 0) {
        const int m = n < 8 ? n : 8;
        const uint64_t mask = ~uint64_t{0} << (8 * (8 - m));
        const uint64_t head = HeadOf(probe, m);
        const uint64_t* top = tag.fenceTop.data();
        const size_t groups = tag.fenceTop.size();
        size_t below = 0;  // groups whose first separator is below the probe
        size_t to = groups;
        while (below < to) {
            const size_t mid = below + (to - below) / 2;
            if ((top[mid] & mask) < head) {
                below = mid + 1;
            } else {
                to = mid;
            }
        }
        size_t above = below;  // the first group whose first separator is above it
        to = groups;
        while (above < to) {
            const size_t mid = above + (to - above) / 2;
            if ((top[mid] & mask) > head) {
                to = mid;
            } else {
                above = mid + 1;
            }
        }
        if (below > 0) lo = static_cast<int>((below - 1) * kFenceGroup + 1);
        if (above < groups) hi = static_cast<int>(above * kFenceGroup);
    }
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = ComparePrefix(keys + static_cast<size_t>(mid) * stride, probe, n);
        if (strict ? c > 0 : c >= 0) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo < count ? lo : count - 1;
}

// Flattens the level just above the tag's leaves into one array of
// separators and child offsets, so that a seek finds its leaf by one search
// of contiguous memory instead of a walk down through every level's pages,
// with a small top over it (see SeparatorBound).
// Built once per open file, with read optimisation on, from pages read and
// checked as any; a level that does not hold together (or is too large)
// leaves the tag on the ordinary descent, which reports what is wrong.
void BuildFences(XbData& data, XbTag& tag) {
    tag.fenceState = -1;
    if (tag.leafDepth < 2) return;  // the root alone is above the leaves: nothing to gain
    const int keyLength = tag.keyLength;
    const size_t stride = static_cast<size_t>(keyLength);
    // Down the first children to the level above the leaves.
    uint32_t offset = tag.root;
    for (int depth = 0; depth < tag.leafDepth - 1; ++depth) {
        const uint8_t* page = nullptr;
        if (ReadPage(data, offset, page) != 0 || IsLeaf(page)) return;
        if (InteriorCount(page, keyLength) < 0) return;
        offset = Be32(InteriorEntry(page, keyLength, 0) + keyLength + 4);
    }
    std::vector<uint8_t> keys;
    std::vector<uint32_t> children;
    const uint32_t budget = HopBudget(data);
    for (uint32_t hops = 0; offset != kNone; ++hops) {
        if (hops > budget) return;
        const uint8_t* page = nullptr;
        if (ReadPage(data, offset, page) != 0 || IsLeaf(page)) return;
        const int count = InteriorCount(page, keyLength);
        if (count < 0) return;
        for (int i = 0; i < count; ++i) {
            const uint8_t* entry = InteriorEntry(page, keyLength, i);
            if (!children.empty() &&
                std::memcmp(keys.data() + keys.size() - stride, entry, stride) > 0) {
                return;  // out of order
            }
            keys.insert(keys.end(), entry, entry + keyLength);
            children.push_back(Be32(entry + keyLength + 4));
        }
        if (keys.size() + children.size() * 4 > kFenceBytes) return;
        offset = Le32(page + 8);  // the right sibling
    }
    if (children.empty()) return;
    std::vector<uint64_t> top;
    const int m = keyLength < 8 ? keyLength : 8;
    for (size_t i = 0; i < children.size(); i += kFenceGroup)
        top.push_back(HeadOf(&keys[i * stride], m));
    tag.fenceKeys = std::move(keys);
    tag.fenceChildren = std::move(children);
    tag.fenceTop = std::move(top);
    tag.fenceHints.assign(tag.fenceChildren.size(), 0);
    tag.fenceState = 1;
}

// The separator a descent followed: the largest key (and its record, when
// the level stores it) of the node it leads to.
struct Separator {
    bool present = false;
    bool withRecord = false;
    std::array<uint8_t, kMaxKeyLength> key;
    uint32_t record = 0;
    void Take(const uint8_t* entry, int keyLength, bool hasRecord) {
        present = true;
        withRecord = hasRecord;
        std::memcpy(key.data(), entry, static_cast<size_t>(keyLength));
        if (hasRecord) record = Be32(entry + keyLength);
    }
    // True when the node's last entry is the one the separator promised.
    bool Ends(const uint8_t* lastKey, uint32_t lastRecord, int keyLength) const {
        if (!present) return true;
        if (std::memcmp(lastKey, key.data(), static_cast<size_t>(keyLength)) != 0) return false;
        return !withRecord || lastRecord == record;
    }
};

// The last key of the leaf at offset, read without moving the cursor; the
// leaf must link back to `right`. For the check that a seek's leaf really
// is the first to hold its bound.
int NeighbourLastKey(XbData& data, XbTag& tag, uint32_t offset, uint32_t right,
                     std::array<uint8_t, kMaxKeyLength>& key) {
    XbEngine& engine = *data.engine;
    LeafRef held;
    const Leaf* leaf = engine.optimize
                           ? engine.leaves.Find(data.index->id, offset, tag.keyLength, tag.fill)
                           : nullptr;
    if (leaf == nullptr) {
        const uint8_t* page = nullptr;
        if (int rc = ReadPage(data, offset, page); rc != 0) return rc;
        if (!IsLeaf(page)) return XB_E_INDEX;
        if (int rc = DecodeLeaf(page, offset, tag, engine.arena, held); rc != 0) return rc;
        if (engine.optimize) engine.leaves.Insert(data.index->id, held);
        leaf = held.get();
    }
    if (leaf->right != right || leaf->count == 0) return XB_E_INDEX;
    std::memcpy(key.data(), leaf->Key(leaf->count - 1, tag.keyLength),
                static_cast<size_t>(tag.keyLength));
    return 0;
}

// Every descent checks what the separators promise: the node a separator
// leads to ends with the separator's key, the first and last leaves end
// their level, and a bound found at the start of a leaf is not already in
// the leaf before it. A damaged separator then fails the seek instead of
// sending it to a leaf that does not hold its keys.
int Descend(XbData& data, XbTag& tag, Target target, const uint8_t* probe, int n, bool strict) {
    data.cursorTag = nullptr;
    data.hopsForward = 0;
    data.hopsBackward = 0;
    uint32_t offset = tag.root;
    int start = 0;
    uint32_t* hint = nullptr;  // where the flattened level's leaf was last found
    Separator separator;
    if (target == Target::Bound && data.engine->optimize && tag.leafDepth >= 2) {
        if (tag.fenceState == 0) BuildFences(data, tag);
        if (tag.fenceState == 1) {
            const size_t i = static_cast<size_t>(SeparatorBound(tag, probe, n, strict));
            offset = tag.fenceChildren[i];
            hint = &tag.fenceHints[i];
            start = tag.leafDepth;
            separator.Take(&tag.fenceKeys[i * static_cast<size_t>(tag.keyLength)], tag.keyLength,
                           false);
        }
    }
    for (int depth = start; depth < kMaxTreeDepth; ++depth) {
        const uint8_t* page = nullptr;
        // The decoded leaves are asked only at the depth where this tag's
        // leaves were found last (a B-tree's leaves are all at one depth); a
        // wrong guess only costs the ordinary page read.
        bool leaf = depth == tag.leafDepth && CachedLeaf(data, tag, offset, hint);
        if (!leaf) {
            if (int rc = ReadPage(data, offset, page); rc != 0) return rc;
            if (IsLeaf(page)) {
                if (int rc = LoadLeaf(data, tag, offset, page); rc != 0) return rc;
                leaf = true;
                tag.leafDepth = depth;
            }
        }
        if (leaf) {
            const Leaf& found = *data.leaf;
            if (separator.present &&
                (found.count == 0 ||
                 !separator.Ends(found.Key(found.count - 1, tag.keyLength),
                                 found.records[found.count - 1], tag.keyLength))) {
                return XB_E_INDEX;
            }
            if ((target == Target::First && found.left != kNone) ||
                (target == Target::Last && found.right != kNone)) {
                return XB_E_INDEX;
            }
            data.cursorTag = &tag;
            int rc = 0;
            switch (target) {
                case Target::First:
                    data.cursorIndex = 0;
                    if (data.leaf->count == 0) rc = StepLeaf(data, tag, true);
                    break;
                case Target::Last:
                    data.cursorIndex = data.leaf->count - 1;
                    if (data.leaf->count == 0) rc = StepLeaf(data, tag, false);
                    break;
                case Target::Bound: {
                    const int i = LeafBound(found, tag.keyLength, probe, n, strict);
                    if (i == 0 && found.left != kNone) {
                        std::array<uint8_t, kMaxKeyLength> before;
                        rc = NeighbourLastKey(data, tag, found.left, found.offset, before);
                        const int c = rc == 0 ? ComparePrefix(before.data(), probe, n) : 0;
                        if (rc == 0 && (strict ? c > 0 : c >= 0)) rc = XB_E_INDEX;
                        if (rc != 0) break;
                    }
                    if (i < found.count) {
                        data.cursorIndex = i;
                        break;
                    }
                    // Past every key of a leaf whose separator is below the
                    // probe: only the last leaf can be (checked above).
                    for (;;) {
                        rc = StepLeaf(data, tag, true);
                        if (rc != 0) break;
                        const int j = LeafBound(*data.leaf, tag.keyLength, probe, n, strict);
                        if (j < data.leaf->count) {
                            data.cursorIndex = j;
                            break;
                        }
                    }
                    break;
                }
            }
            if (rc != 0) data.cursorTag = nullptr;
            return rc;
        }
        const int count = InteriorCount(page, tag.keyLength);
        if (count < 0) return XB_E_INDEX;
        {
            const uint8_t* last = InteriorEntry(page, tag.keyLength, count - 1);
            if (!separator.Ends(last, Be32(last + tag.keyLength), tag.keyLength)) return XB_E_INDEX;
        }
        int i = 0;
        if (target == Target::Last) {
            i = count - 1;
        } else if (target == Target::Bound) {
            int lo = 0;
            int hi = count;
            while (lo < hi) {
                const int mid = lo + (hi - lo) / 2;
                const int c = ComparePrefix(InteriorEntry(page, tag.keyLength, mid), probe, n);
                if (strict ? c > 0 : c >= 0) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            // Past every separator: the last child, whose leaves then run out.
            i = lo < count ? lo : count - 1;
        }
        const uint8_t* entry = InteriorEntry(page, tag.keyLength, i);
        separator.Take(entry, tag.keyLength, true);
        offset = Be32(entry + tag.keyLength + 4);
    }
    return XB_E_INDEX;  // deeper than any real index: a loop of child links
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Text of an expression in the tag header's pool, up to its NUL.
bool PoolText(const uint8_t* pool, uint32_t pos, uint32_t len, std::string& out) {
    out.clear();
    if (len == 0) return true;
    if (pos + len > kPageSize) return false;
    const auto* start = reinterpret_cast<const char*>(pool + pos);
    out.assign(start, strnlen(start, len));
    return true;
}

std::string Trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The field a key expression names when it is a bare field: an identifier,
// maybe after an alias ("calls.x", "calls->x"), cut to the 10 characters a
// table keeps of a long name (tables of a database container); null when the
// expression is anything else.
const XbField* BareField(const XbData& data, const std::string& expr) {
    std::string name = Upper(Trimmed(expr.c_str()));
    auto identifier = [](const std::string& text) {
        if (text.empty()) return false;
        for (char c : text)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
        return true;
    };
    size_t cut = name.rfind("->");
    const size_t skip = cut == std::string::npos ? 1 : 2;
    if (cut == std::string::npos) cut = name.rfind('.');
    if (cut != std::string::npos) {
        if (!identifier(name.substr(0, cut))) return nullptr;
        name.erase(0, cut + skip);
    }
    if (!identifier(name)) return nullptr;
    if (name.size() > 10) name.resize(10);
    for (const auto& field : data.fields)
        if (field->name == name) return field.get();
    return nullptr;
}

KeyKind KindOf(const XbData& data, const std::string& expr, int keyLength) {
    const XbField* field = BareField(data, expr);
    if (field == nullptr) return KeyKind::Character;
    switch (field->type) {
        case 'I':
            return keyLength == 4 ? KeyKind::Integer : KeyKind::Binary;
        case 'N':
        case 'F':
        case 'B':
            return keyLength == 8 ? KeyKind::Number : KeyKind::Binary;
        case 'D':
            return keyLength == 8 ? KeyKind::Date : KeyKind::Binary;
        case 'T':
        case 'Y':
            return KeyKind::Binary;
        default:
            return KeyKind::Character;
    }
}

// How the tag's keys are checked against its records. A character key whose
// expression gives keys of another width than the header's is a header that
// contradicts its expression: XB_E_INDEX. An expression the evaluator does
// not know leaves the tag unchecked, and so unusable (XB_E_EXPR), not the
// whole index.
int MakeKeyCheck(const XbData& data, XbTag& tag) {
    auto check = std::make_shared<KeyCheck>();
    check->key.assign(static_cast<size_t>(tag.keyLength), 0);
    if (tag.kind == KeyKind::Character) {
        std::vector<TFieldDef> fields;
        fields.reserve(data.fields.size());
        for (const auto& field : data.fields) {
            fields.push_back({field->name, field->type, static_cast<uint8_t>(field->length),
                              static_cast<uint8_t>(field->decimals), field->offset});
        }
        try {
            check->expression = std::make_unique<TKeyExpression>(tag.expr, fields);
            if (check->expression->Width() != static_cast<size_t>(tag.keyLength)) return XB_E_INDEX;
            check->mode = KeyCheck::Mode::Expression;
        } catch (const EKeyExpression&) {
            check->mode = KeyCheck::Mode::Unchecked;
        }
    } else if (const XbField* field = BareField(data, tag.expr);
               field != nullptr && tag.kind != KeyKind::Binary) {
        check->offset = field->offset;
        check->length = field->length;
        switch (tag.kind) {
            case KeyKind::Integer:
                check->mode =
                    field->length == 4 ? KeyCheck::Mode::Integer : KeyCheck::Mode::Unchecked;
                break;
            case KeyKind::Number:
                check->mode = field->type == 'B' ? (field->length == 8 ? KeyCheck::Mode::Double
                                                                       : KeyCheck::Mode::Unchecked)
                                                 : KeyCheck::Mode::Number;
                break;
            case KeyKind::Date:
                check->mode = field->length == 8 ? KeyCheck::Mode::Date : KeyCheck::Mode::Unchecked;
                break;
            default:
                break;
        }
    }
    tag.check = std::move(check);
    return 0;
}

int ReadTagHeader(XbData& data, XbTag& tag, const std::string& name) {
    const IndexFile& file = *data.index;
    if (tag.header % kPageSize != 0 || tag.header < 2 * kPageSize ||
        uint64_t{tag.header} + kTagHeaderSize > file.size) {
        return XB_E_INDEX;
    }
    std::array<uint8_t, kTagHeaderSize> h{};
    if (int rc = ReadExact(file.fd, tag.header, h.data(), h.size()); rc != 0) return rc;
    tag.root = Le32(h.data());
    tag.keyLength = Le16(h.data() + 12);
    if (tag.keyLength < 1 || tag.keyLength > kMaxKeyLength) return XB_E_INDEX;
    const uint8_t options = h[14];
    // Candidate tags (0x04) are unique by constraint, so they count as unique.
    tag.unique = (options & 0x05) != 0;
    tag.descending = Le16(h.data() + 502) != 0;
    const uint8_t* pool = h.data() + kPageSize;
    if (!PoolText(pool, Le16(h.data() + 508), Le16(h.data() + 510), tag.expr) ||
        !PoolText(pool, Le16(h.data() + 504), Le16(h.data() + 506), tag.filter)) {
        return XB_E_INDEX;
    }
    // The collation's name sits at bytes 92..117; empty means machine order.
    const auto* collation = reinterpret_cast<const char*>(h.data() + 92);
    const std::string sequence = Upper(TrimRight(std::string(collation, strnlen(collation, 26))));
    tag.machineCollation = sequence.empty() || sequence == "MACHINE";
    tag.alias = Upper(TrimRight(name));
    tag.kind = KindOf(data, tag.expr, tag.keyLength);
    tag.fill = tag.kind == KeyKind::Character ? ' ' : '\0';
    tag.keyText.assign(static_cast<size_t>(tag.keyLength), static_cast<char>(tag.fill));
    // Only the compact compound form is read; any other is not ours to decode.
    if ((options & 0x60) != 0x60) return XB_E_INDEX;
    return MakeKeyCheck(data, tag);
}

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Numbers order as big-endian IEEE doubles with the sign bit set for
// positives and every bit inverted for negatives.
void PutNumberKey(uint8_t* p, double value) {
    if (value == 0) value = 0;  // -0 orders as 0
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    PutBe32(p, static_cast<uint32_t>(bits >> 32));
    PutBe32(p + 4, static_cast<uint32_t>(bits));
}

// The Julian day number of a CCYYMMDD text; false when it is none.
bool JulianDay(const char* text, long& jdn) {
    for (int i = 0; i < 8; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    auto number = [&](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    const int year = number(0, 4);
    const int month = number(4, 2);
    const int day = number(6, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    const int a = (14 - month) / 12;
    const long y = year + 4800 - a;
    const long m = month + 12 * a - 3;
    jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return true;
}

// Number keys written by another program may round the last bit otherwise
// than strtod: equal within a few units of the last place is equal.
bool SameNumberKey(const uint8_t* a, const uint8_t* b) {
    auto decode = [](const uint8_t* p) {
        uint64_t bits = (static_cast<uint64_t>(Be32(p)) << 32) | Be32(p + 4);
        bits = (bits >> 63) != 0 ? bits & ~(uint64_t{1} << 63) : ~bits;
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    };
    const double x = decode(a);
    const double y = decode(b);
    return std::fabs(x - y) <= 1e-12 * std::fmax(1.0, std::fmax(std::fabs(x), std::fabs(y)));
}

}  // namespace

int CheckKey(const XbTag& tag, const uint8_t* record, const uint8_t* key) {
    const KeyCheck& check = *tag.check;
    uint8_t* made = check.key.data();
    const size_t length = static_cast<size_t>(tag.keyLength);
    const uint8_t* field = record + check.offset;
    switch (check.mode) {
        case KeyCheck::Mode::Expression:
            check.expression->Evaluate(record, made);
            return std::memcmp(made, key, length) == 0 ? 0 : XB_E_KEY;
        case KeyCheck::Mode::Integer:
            PutBe32(made, Le32(field) ^ 0x80000000u);
            return std::memcmp(made, key, length) == 0 ? 0 : XB_E_KEY;
        case KeyCheck::Mode::Double: {
            double v = 0;
            uint64_t bits = 0;
            for (int i = 7; i >= 0; --i) bits = (bits << 8) | field[i];
            std::memcpy(&v, &bits, sizeof v);
            PutNumberKey(made, v);
            return SameNumberKey(made, key) ? 0 : XB_E_KEY;
        }
        case KeyCheck::Mode::Number: {
            char text[64];
            const size_t n = std::min<size_t>(check.length, sizeof text - 1);
            std::memcpy(text, field, n);
            text[n] = '\0';
            PutNumberKey(made, std::strtod(text, nullptr));  // blanks read as 0
            return SameNumberKey(made, key) ? 0 : XB_E_KEY;
        }
        case KeyCheck::Mode::Date: {
            long jdn = 0;
            // An empty date's key is the writer's own choice: nothing to check.
            if (!JulianDay(reinterpret_cast<const char*>(field), jdn)) {
                for (size_t i = 0; i < 8; ++i)
                    if (field[i] != ' ') return XB_E_KEY;
                return 0;
            }
            PutNumberKey(made, static_cast<double>(jdn));
            return SameNumberKey(made, key) ? 0 : XB_E_KEY;
        }
        case KeyCheck::Mode::Unchecked:
            break;
    }
    return XB_E_EXPR;
}

int MakeProbe(const XbTag& tag, const char* text, std::vector<uint8_t>& probe, int& n,
              bool& tooLong) {
    tooLong = false;
    const size_t keyLength = static_cast<size_t>(tag.keyLength);
    if (tag.kind == KeyKind::Character || tag.kind == KeyKind::Binary) {
        size_t len = std::strlen(text);
        if (len > keyLength) {
            // Trailing blanks past the key are padding; anything else cannot match.
            for (size_t i = keyLength; i < len; ++i) {
                if (text[i] != ' ') tooLong = true;
            }
            len = keyLength;
        }
        probe.assign(text, text + len);
        n = static_cast<int>(len);
        return 0;
    }
    const std::string value = Trimmed(text);
    if (value.empty()) {  // an empty text is a prefix of every key
        probe.clear();
        n = 0;
        return 0;
    }
    probe.assign(keyLength, 0);
    n = static_cast<int>(keyLength);
    char* end = nullptr;
    errno = 0;
    switch (tag.kind) {
        case KeyKind::Integer: {
            const long long v = std::strtoll(value.c_str(), &end, 10);
            if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return XB_E_ARGUMENT;
            PutBe32(probe.data(), static_cast<uint32_t>(static_cast<int32_t>(v)) ^ 0x80000000u);
            return 0;
        }
        case KeyKind::Number: {
            const double v = std::strtod(value.c_str(), &end);
            if (*end != '\0' || !std::isfinite(v)) return XB_E_ARGUMENT;
            PutNumberKey(probe.data(), v);
            return 0;
        }
        case KeyKind::Date: {
            // CCYYMMDD, ordered as its Julian day number.
            long jdn = 0;
            if (value.size() != 8 || !JulianDay(value.c_str(), jdn)) return XB_E_ARGUMENT;
            PutNumberKey(probe.data(), static_cast<double>(jdn));
            return 0;
        }
        default:
            return XB_E_ARGUMENT;
    }
}

[[gnu::noinline]] void Destroy(Leaf* leaf) {
    Arena* arena = leaf->arena;
    const size_t size = leaf->size;
    leaf->~Leaf();
    arena->Free(leaf, size);
}

int CursorFirst(XbData& data, XbTag& tag) {
    return Descend(data, tag, Target::First, nullptr, 0, false);
}

int CursorLast(XbData& data, XbTag& tag) {
    return Descend(data, tag, Target::Last, nullptr, 0, false);
}

int CursorLowerBound(XbData& data, XbTag& tag, const uint8_t* probe, int n, bool strict) {
    return Descend(data, tag, Target::Bound, probe, n, strict);
}

int CursorNext(XbData& data, XbTag& tag) {
    if (data.cursorIndex + 1 < data.leaf->count) {
        ++data.cursorIndex;
        return 0;
    }
    return StepLeaf(data, tag, true);
}

int CursorPrev(XbData& data, XbTag& tag) {
    if (data.cursorIndex > 0) {
        --data.cursorIndex;
        return 0;
    }
    return StepLeaf(data, tag, false);
}

int CursorLocate(XbData& data, XbTag& tag, uint32_t recNo) {
    int rc = CursorFirst(data, tag);
    while (rc == 0) {
        if (data.leaf->records[data.cursorIndex] == recNo) return 0;
        rc = CursorNext(data, tag);
    }
    return rc;
}

namespace {

// An index built together with its table names the table state it was built
// for; a table replaced without it (or it without the table) would be read
// through keys of other records.
int CheckPair(const XbData& data, const uint8_t* head) {
    const uint8_t* pair = head + XB_PAIR_AT;
    if (std::memcmp(pair, XB_PAIR_MARK, 4) != 0) return 0;
    uint8_t table[32];
    if (int rc = ReadExact(data.fd, 0, table, sizeof table); rc != 0) return rc;
    if (std::memcmp(pair + 4, table + 1, 11) != 0 || std::memcmp(pair + 15, table + 20, 8) != 0)
        return XB_E_PAIR;
    return 0;
}

// The tag's root holds what its header and table promise: a node we can
// decode, and keys unless the table is empty or the tag filtered (an index
// whose key count was zeroed would otherwise answer "not found" for every key).
int CheckRoot(XbData& data, const XbTag& tag) {
    const uint8_t* page = nullptr;
    if (int rc = ReadPage(data, tag.root, page); rc != 0) return rc;
    if (!IsLeaf(page)) return InteriorCount(page, tag.keyLength) < 0 ? XB_E_INDEX : 0;
    LeafRef root;
    if (int rc = DecodeLeaf(page, tag.root, tag, data.engine->arena, root); rc != 0) return rc;
    if (root->count == 0 && tag.filter.empty() && data.recordCount > 0) return XB_E_INDEX;
    // A tag of one leaf holds every record's key unless filtered or unique.
    if (tag.filter.empty() && !tag.unique && root->left == kNone && root->right == kNone &&
        static_cast<uint32_t>(root->count) != data.recordCount) {
        return XB_E_INDEX;
    }
    return 0;
}

}  // namespace

int OpenIndex(XbData& data, const std::string& cdxPath) {
    const int fd = ::open(cdxPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return XB_E_OPEN;
    data.index = std::make_unique<IndexFile>();
    IndexFile& file = *data.index;
    file.fd = fd;
    file.id = ++data.engine->lastFileId;
    file.path = cdxPath;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return XB_E_OPEN;
    if (!IdentityOf(fd, file.identity)) return XB_E_OPEN;
    file.size = static_cast<uint64_t>(st.st_size);
    if (file.size < 3 * kPageSize) return XB_E_INDEX;

    uint8_t head[kPageSize];
    if (int rc = ReadExact(fd, 0, head, sizeof head); rc != 0) return rc;
    if (int rc = CheckPair(data, head); rc != 0) return rc;
    // The directory is a tree like any tag, keyed by tag name.
    XbTag directory;
    directory.data = &data;
    directory.root = Le32(head);
    directory.keyLength = Le16(head + 12);
    if (directory.keyLength < 1 || directory.keyLength > kMaxKeyLength) return XB_E_INDEX;

    std::vector<std::pair<std::string, uint32_t>> entries;
    int rc = CursorFirst(data, directory);
    while (rc == 0) {
        const uint8_t* key = data.leaf->Key(data.cursorIndex, directory.keyLength);
        entries.emplace_back(std::string(reinterpret_cast<const char*>(key),
                                         static_cast<size_t>(directory.keyLength)),
                             data.leaf->records[data.cursorIndex]);
        rc = CursorNext(data, directory);
    }
    data.cursorTag = nullptr;
    data.leafTag = nullptr;
    data.leaf.reset();
    if (rc != XB_EOF) return rc;

    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // Two names for one tag: a directory entry was damaged.
            if (entries[j].second == entries[i].second) return XB_E_INDEX;
        }
    }
    for (const auto& [name, header] : entries) {
        auto tag = std::make_unique<XbTag>();
        tag->data = &data;
        tag->header = header;
        if (int r = ReadTagHeader(data, *tag, name); r != 0) return r;
        if (int r = CheckRoot(data, *tag); r != 0) return r;
        data.tags.push_back(std::move(tag));
    }
    return 0;
}

}  // namespace xb
