/*
 * Builds a compound index for a table: each tag's key expression is evaluated over the records,
 * the record numbers are sorted by key, and the keys are fed in ascending order to TTreeWriter,
 * which writes compressed leaf pages as they fill and interior levels at the end. Small tables are
 * sorted in memory. Larger ones are sorted in runs spilled to an unlinked temporary file and
 * merged with a heap. Space for the file header and the tag directory is reserved first, and each
 * tag's 1024-byte header is written as zeros ahead of its pages and filled in once its root is
 * known. The directory is built in memory from the real tag offsets and written into the reserved
 * space before the file header, which goes last.
 */
#include "CdxWriter.h"

#include <dirent.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "KeyExpression.h"
#include "WriteError.h"
#include "xbase.h"

namespace {

// Every tree page, leaf or interior, is this size; tree offsets are file offsets in bytes, not
// page numbers.
constexpr std::size_t kPage = 512;
constexpr std::size_t kHeaderSize = 1024;
constexpr std::size_t kLeafHeader = 24;
constexpr std::size_t kInteriorHeader = 12;
// Marks a missing sibling link or an offset not yet known.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Node attributes.
constexpr std::uint16_t kInterior = 0;
// Combined with kLeaf when a single leaf is the whole tree, and set alone on an interior page that
// is the top level.
constexpr std::uint16_t kRoot = 1;
constexpr std::uint16_t kLeaf = 2;

// Header option bits.
constexpr std::uint8_t kUnique = 0x01;
constexpr std::uint8_t kCompact = 0x20;
constexpr std::uint8_t kCompound = 0x40;
constexpr std::uint8_t kDirectory = 0x80;
constexpr std::uint8_t kSignature = 0x01;

// Directory keys are tag names padded with blanks to this width.
constexpr std::size_t kDirectoryKeyLength = 10;

// Only the low 16 bits of v are stored; higher bits are dropped.
void PutLe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Big-endian, used for the record and child offset of interior entries.
void PutBe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Number of significant bits: 0 gives 0, 10 gives 4, 255 gives 8, 256 gives 9.
unsigned BitsFor(std::uint64_t value) {
    unsigned bits = 0;
    while (value > 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Where the pages of a tree go: appended to the index file, or collected in
// memory (the directory, written once the tag offsets are known).
class TPageSink {
public:
    virtual ~TPageSink() = default;
    virtual std::uint32_t NextOffset() const = 0;
    virtual void Put(const std::uint8_t* page) = 0;
};

class TFileSink : public TPageSink {
public:
    explicit TFileSink(TFileOut& out) : m_out(out) {}
    // The file's current size is where the next page lands. The check keeps both that offset and
    // offset + kPage, the next-leaf link FlushLeaf writes, below kNone.
    std::uint32_t NextOffset() const override {
        if (m_out.Size() + 2 * kPage >= kNone)
            throw EXbaseWrite("the index would pass 4 GB, the most its offsets can address");
        return static_cast<std::uint32_t>(m_out.Size());
    }
    void Put(const std::uint8_t* page) override { m_out.Write(page, kPage); }

private:
    TFileOut& m_out;
};

class TMemorySink : public TPageSink {
public:
    // Offsets are reported as if the collected pages sat at base in the file, so links written
    // into them are valid once the bytes are copied there.
    explicit TMemorySink(std::uint32_t base) : m_base(base) {}
    std::uint32_t NextOffset() const override {
        return m_base + static_cast<std::uint32_t>(m_bytes.size());
    }
    void Put(const std::uint8_t* page) override {
        m_bytes.insert(m_bytes.end(), page, page + kPage);
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    std::size_t Pages() const { return m_bytes.size() / kPage; }

private:
    std::uint32_t m_base;
    std::vector<std::uint8_t> m_bytes;
};

// Writes one B-tree from keys given in order: leaves as they fill, interior
// levels at the end.
class TTreeWriter {
public:
    // Counts of shared and dropped bytes range over 0..keyLength, and the record number takes
    // whatever bits remain in a whole number of bytes. With keyLength 10 and maxRecord 1000:
    // countBits 4, record needs 10, entryBytes (8+10+7)/8 = 3, recordBits min(32, 24-8) = 16.
    TTreeWriter(std::size_t keyLength, std::uint32_t maxRecord, TPageSink& sink)
        : m_keyLength(keyLength), m_sink(sink), m_previous(keyLength, 0) {
        m_countBits = BitsFor(keyLength);
        unsigned needed = std::max(1u, BitsFor(maxRecord));
        m_entryBytes = (2 * m_countBits + needed + 7) / 8;
        m_recordBits = std::min(32u, m_entryBytes * 8 - 2 * m_countBits);
        StartLeaf();
    }

    void Add(const std::uint8_t* key, std::uint32_t record) {
        if (!TryAdd(key, record)) {
            FlushLeaf(false);
            StartLeaf();
            TryAdd(key, record);  // an empty leaf takes any key
        }
    }

    // Writes what is pending and the interior levels; returns the root offset.
    std::uint32_t Finish() {
        // Always writes a page, so a tree with no keys is one empty leaf marked as root.
        FlushLeaf(true);
        while (m_level.size() > 1) WriteInteriorLevel();
        // An empty level means the single leaf was the root; otherwise the loop above leaves
        // exactly one entry, for the top interior page.
        return m_level.empty() ? m_lastOffset : m_level.offsets.front();
    }

private:
    // The entries of one level, waiting for their parents: keys back to back,
    // so that a level of many pages costs no allocation per entry.
    struct TLevel {
        // Key i occupies bytes [i*keyLength, (i+1)*keyLength); records and offsets run in
        // parallel, one entry per child page: its highest key, that key's record and the child's
        // offset.
        std::vector<std::uint8_t> keys;
        std::vector<std::uint32_t> records;
        std::vector<std::uint32_t> offsets;
        std::size_t size() const { return records.size(); }
        bool empty() const { return records.empty(); }
        void Add(const std::uint8_t* key, std::size_t keyLength, std::uint32_t record,
                 std::uint32_t offset) {
            keys.insert(keys.end(), key, key + keyLength);
            records.push_back(record);
            offsets.push_back(offset);
        }
    };

    // Entries grow upward from the 24-byte header and key bytes grow downward from the page end;
    // the gap between them is the free space.
    void StartLeaf() {
        std::memset(m_page, 0, kPage);
        m_count = 0;
        m_entryEnd = kLeafHeader;
        m_keyStart = kPage;
    }

    // Trailing blanks are not stored, and leading bytes equal to the previous key are not
    // repeated. Previous "SMITH     " (trail 5) and key "SMYTHE    " (trail 4): limit 10-5 = 5,
    // dup 2 ("SM"), stored 10-4-2 = 4 bytes ("YTHE").
    bool TryAdd(const std::uint8_t* key, std::uint32_t record) {
        std::size_t trail = 0;
        while (trail < m_keyLength && key[m_keyLength - 1 - trail] == ' ') ++trail;
        // Shared bytes stop where either key's dropped blanks begin: readers
        // differ in what they hold for the previous key's trailing part.
        std::size_t dup = 0;
        if (m_count > 0) {
            std::size_t limit = m_keyLength - std::max(trail, m_previousTrail);
            while (dup < limit && key[dup] == m_previous[dup]) ++dup;
        }
        std::size_t stored = m_keyLength - trail - dup;
        // The entry bytes and the stored key bytes must both fit in the gap; otherwise the caller
        // starts a new leaf.
        if (m_keyStart - m_entryEnd < m_entryBytes + stored) return false;
        // Packed low to high as record, shared count, blank count, then written little-endian over
        // entryBytes bytes; the record must fit recordBits, which the constructor sized from
        // maxRecord.
        std::uint64_t entry = std::uint64_t(record) | (std::uint64_t(dup) << m_recordBits) |
                              (std::uint64_t(trail) << (m_recordBits + m_countBits));
        for (unsigned i = 0; i < m_entryBytes; ++i)
            m_page[m_entryEnd + i] = static_cast<std::uint8_t>(entry >> (8 * i));
        m_entryEnd += m_entryBytes;
        m_keyStart -= stored;
        std::memcpy(m_page + m_keyStart, key + dup, stored);
        // The full key, blanks included, is kept for the next comparison and becomes the parent's
        // separator when this leaf is flushed.
        std::memcpy(m_previous.data(), key, m_keyLength);
        m_previousTrail = trail;
        m_lastRecord = record;
        ++m_count;
        return true;
    }

    void FlushLeaf(bool last) {
        // The next-leaf link below assumes the next page written to the sink is the next leaf,
        // which holds because interior pages are written only in Finish.
        std::uint32_t offset = m_sink.NextOffset();
        bool only = last && m_level.empty();
        PutLe16(m_page, kLeaf | (only ? kRoot : 0));
        PutLe16(m_page + 2, m_count);
        PutLe32(m_page + 4, m_leftLeaf);
        PutLe32(m_page + 8, last ? kNone : offset + static_cast<std::uint32_t>(kPage));
        PutLe16(m_page + 12, static_cast<std::uint32_t>(m_keyStart - m_entryEnd));
        // A 32-bit record field would make the shift undefined, so the all-ones mask is written
        // directly.
        PutLe32(m_page + 14, m_recordBits >= 32 ? kNone : (1u << m_recordBits) - 1);
        // The same mask serves both counts, since both use countBits; bytes 20 to 23 give the bit
        // widths and entry size a reader needs to unpack entries.
        m_page[18] = static_cast<std::uint8_t>((1u << m_countBits) - 1);
        m_page[19] = m_page[18];
        m_page[20] = static_cast<std::uint8_t>(m_recordBits);
        m_page[21] = static_cast<std::uint8_t>(m_countBits);
        m_page[22] = static_cast<std::uint8_t>(m_countBits);
        m_page[23] = static_cast<std::uint8_t>(m_entryBytes);
        m_sink.Put(m_page);
        m_leftLeaf = offset;
        m_lastOffset = offset;
        // The parent entry carries the leaf's last key and record, the highest in it, so a search
        // goes down the first child whose key is not below the sought one.
        if (!only) m_level.Add(m_previous.data(), m_keyLength, m_lastRecord, offset);
    }

    void WriteInteriorLevel() {
        // Each interior entry is the full key plus two 4-byte numbers. With keyLength 10,
        // (512-12)/18 = 27 per page.
        std::size_t perPage = (kPage - kInteriorHeader) / (m_keyLength + 8);
        std::size_t pages = (m_level.size() + perPage - 1) / perPage;
        // Spread the entries evenly so that no page at the right end is nearly empty.
        std::size_t base = m_level.size() / pages;
        std::size_t extra = m_level.size() % pages;
        TLevel parents;
        std::uint32_t left = kNone;
        std::size_t next = 0;
        for (std::size_t p = 0; p < pages; ++p) {
            std::size_t count = base + (p < extra ? 1 : 0);
            std::uint8_t page[kPage] = {};
            std::uint32_t offset = m_sink.NextOffset();
            // A level that fits one page is the root; its parent level then has one entry and
            // Finish stops.
            PutLe16(page, pages == 1 ? kRoot : kInterior);
            PutLe16(page + 2, static_cast<std::uint32_t>(count));
            PutLe32(page + 4, left);
            // As with leaves, a level's pages are written one after another, so the next sibling
            // sits one page further on.
            PutLe32(page + 8, p + 1 < pages ? offset + static_cast<std::uint32_t>(kPage) : kNone);
            std::uint8_t* entry = page + kInteriorHeader;
            for (std::size_t i = 0; i < count; ++i, ++next) {
                std::memcpy(entry, m_level.keys.data() + next * m_keyLength, m_keyLength);
                PutBe32(entry + m_keyLength, m_level.records[next]);
                PutBe32(entry + m_keyLength + 4, m_level.offsets[next]);
                entry += m_keyLength + 8;
            }
            m_sink.Put(page);
            // The page's last entry, its highest key, goes up to represent it.
            parents.Add(m_level.keys.data() + (next - 1) * m_keyLength, m_keyLength,
                        m_level.records[next - 1], offset);
            left = offset;
        }
        m_level = std::move(parents);
    }

    std::size_t m_keyLength;
    TPageSink& m_sink;
    unsigned m_countBits = 0;
    unsigned m_recordBits = 0;
    unsigned m_entryBytes = 0;
    std::uint8_t m_page[kPage];
    std::size_t m_count = 0;
    std::size_t m_entryEnd = 0;
    std::size_t m_keyStart = 0;
    std::vector<std::uint8_t> m_previous;
    std::size_t m_previousTrail = 0;
    std::uint32_t m_lastRecord = 0;
    // The first leaf gets no left sibling.
    std::uint32_t m_leftLeaf = kNone;
    std::uint32_t m_lastOffset = kNone;
    TLevel m_level;
};

// Fills a 1024-byte tag header at offset at. The expression text starts at byte 512 and its
// terminator comes from the zero fill, so the text must stay under 512 bytes; CompileTags caps it
// at 500 characters. The pairing bytes are only passed for the file's own header.
void WriteHeader(TFileOut& out, std::uint64_t at, std::uint32_t root, std::size_t keyLength,
                 std::uint8_t options, const std::string& expression,
                 const TDbfImage* pairedWith = nullptr) {
    std::uint8_t header[kHeaderSize] = {};
    if (pairedWith != nullptr) {
        // Which table state the index belongs to, in reserved bytes.
        const std::uint8_t* table = pairedWith->HeaderStart();
        std::uint8_t* pair = header + XB_PAIR_AT;
        std::memcpy(pair, XB_PAIR_MARK, 4);
        // Table header bytes 1 to 11 and 20 to 27 are copied after a 4-byte mark; the
        // static_assert keeps the block below byte 92.
        std::memcpy(pair + 4, table + 1, 11);
        std::memcpy(pair + 15, table + 20, 8);
        static_assert(XB_PAIR_AT + XB_PAIR_LENGTH <= 92, "before the collation name");
    }
    PutLe32(header, root);
    PutLe32(header + 4, 0);  // no free pages
    PutLe16(header + 12, static_cast<std::uint32_t>(keyLength));
    header[14] = options;
    header[15] = kSignature;
    // Length counts the terminator: an expression "NAME" gives 5.
    std::uint32_t expressionLength = static_cast<std::uint32_t>(expression.size() + 1);
    PutLe16(header + 502, 0);  // ascending
    PutLe16(header + 504, expressionLength);
    PutLe16(header + 506, 1);  // no FOR expression: its text is just the terminator
    PutLe16(header + 510, expressionLength);
    std::memcpy(header + 512, expression.data(), expression.size());
    out.WriteAt(at, header, kHeaderSize);
}

// Record numbers in key order, equal keys by record number. Keys are sorted
// eight bytes at a time: each pass orders a run by the next eight bytes and
// only runs still tied go on, so long shared prefixes cost little.
struct TSortItem {
    std::uint64_t prefix;
    std::uint32_t record;
};

// Returns the eight key bytes from depth with key[depth] in the top byte.
std::uint64_t LoadPrefix(const std::uint8_t* key, std::size_t keyLength, std::size_t depth) {
    if (depth + 8 <= keyLength) {
        std::uint64_t value;
        std::memcpy(&value, key + depth, 8);
        return __builtin_bswap64(value);
    }
    // Near the end of the key the bytes are assembled one by one, and bytes past the key end are
    // zero, below any key byte.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value <<= 8;
        if (depth + i < keyLength) value |= key[depth + i];
    }
    return value;
}

// `begin..end` is in record order on entry (true of the whole table, and of
// every run of equal prefixes after a pass).
// `keys` holds the key of record r at (r - base) * keyLength.
void SortRun(TSortItem* begin, TSortItem* end, const std::uint8_t* keys, std::size_t keyLength,
             std::size_t depth, std::uint32_t base) {
    // Chunks in which every key of the run agrees are skipped. If the whole remaining key agrees,
    // the run is left as is, already in record order.
    for (;;) {
        std::uint64_t low = UINT64_MAX, high = 0;
        for (TSortItem* item = begin; item != end; ++item) {
            item->prefix =
                LoadPrefix(keys + std::size_t(item->record - base) * keyLength, keyLength, depth);
            low = std::min(low, item->prefix);
            high = std::max(high, item->prefix);
        }
        // Bytes every key of the run shares (the blanks before a number, a
        // common make) need no sorting: go on to the next eight.
        if (low != high) break;
        depth += 8;
        if (depth >= keyLength) return;
    }
    // std::sort is not stable, so ties are broken by record number to keep equal prefixes in
    // record order, as the recursion requires.
    std::sort(begin, end, [](const TSortItem& a, const TSortItem& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.record < b.record;
    });
    // This chunk reached the end of the key, so equal prefixes are equal keys and are already
    // ordered.
    if (depth + 8 >= keyLength) return;
    for (TSortItem* run = begin; run != end;) {
        TSortItem* runEnd = run + 1;
        while (runEnd != end && runEnd->prefix == run->prefix) ++runEnd;
        // Only runs of two or more items with the same prefix need the next eight bytes.
        if (runEnd - run > 1) SortRun(run, runEnd, keys, keyLength, depth + 8, base);
        run = runEnd;
    }
}

// Sorted runs of (key, record) entries in an unnamed temporary file beside
// the index being written: it is removed as soon as it is created, so
// nothing is left behind however the tool ends.
class TRunFile {
public:
    explicit TRunFile(const std::string& beside) {
        std::string pattern = beside + ".runsXXXXXX";
        // mkstemp fills in the X's; once unlinked the file exists only through m_fd and vanishes
        // when it is closed.
        m_fd = mkstemp(pattern.data());
        if (m_fd < 0)
            throw EXbaseWrite("Cannot create a temporary file beside '" + beside +
                              "': " + std::strerror(errno));
        unlink(pattern.c_str());
        m_buffer.reserve(kBuffer);
    }
    ~TRunFile() { close(m_fd); }
    TRunFile(const TRunFile&) = delete;
    TRunFile& operator=(const TRunFile&) = delete;

    // Bytes are buffered up to 1 MiB before a write; an append larger than that still goes in
    // whole after the flush.
    void Append(const std::uint8_t* bytes, std::size_t size) {
        if (m_buffer.size() + size > kBuffer) Flush();
        m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    }
    // Writes are positional at m_written, retried on EINTR, and a write of zero bytes is treated
    // as a failure.
    void Flush() {
        std::size_t done = 0;
        while (done < m_buffer.size()) {
            ssize_t n = pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done,
                               static_cast<off_t>(m_written + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                throw EXbaseWrite(std::string("Cannot write sorted keys: ") + std::strerror(errno));
            done += static_cast<std::size_t>(n);
        }
        m_written += m_buffer.size();
        m_buffer.clear();
    }
    // Includes buffered bytes, so a run's extent can be recorded before the buffer is flushed.
    std::uint64_t Size() const { return m_written + m_buffer.size(); }
    // Reads up to size bytes at offset (after Flush); how many were read.
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t size) const {
        std::size_t got = 0;
        while (got < size) {
            // A short count is returned only when the file ends; errors other than EINTR throw.
            ssize_t n = pread(m_fd, buffer + got, size - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw EXbaseWrite(std::string("Cannot read sorted keys: ") + std::strerror(errno));
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 20;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    std::vector<std::uint8_t> m_buffer;
};

// One run being merged: its entries read through a buffer of its own.
class TRunReader {
public:
    // The buffer holds a whole number of entries, at least one: with entrySize 14, 262144/14 =
    // 18724 entries, 262136 bytes. The run file must outlive the reader, and the constructor's
    // Advance makes the first entry ready.
    TRunReader(const TRunFile& file, std::uint64_t begin, std::uint64_t end, std::size_t entrySize)
        : m_file(file),
          m_next(begin),
          m_end(end),
          m_entrySize(entrySize),
          m_buffer(std::max<std::size_t>(1, kBuffer / entrySize) * entrySize) {
        Advance();
    }
    bool Done() const { return m_current == nullptr; }
    const std::uint8_t* Entry() const { return m_current; }
    // Entry() points into m_buffer, so it is valid only until the next Advance, which may refill
    // the buffer. A refill reads what is left of [m_next, m_end), up to the buffer's size, then
    // recurses once to hand out its first entry.
    void Advance() {
        if (m_pos + m_entrySize <= m_filled) {
            m_current = m_buffer.data() + m_pos;
            m_pos += m_entrySize;
            return;
        }
        m_current = nullptr;
        if (m_next >= m_end) return;
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size(), m_end - m_next));
        m_filled = m_file.ReadAt(m_next, m_buffer.data(), want);
        if (m_filled != want || m_filled % m_entrySize != 0)
            throw EXbaseWrite("Cannot read sorted keys: the temporary file came up short");
        m_next += m_filled;
        m_pos = 0;
        Advance();
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{256} << 10;
    const TRunFile& m_file;
    std::uint64_t m_next;
    std::uint64_t m_end;
    std::size_t m_entrySize;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_filled = 0;
    std::size_t m_pos = 0;
    const std::uint8_t* m_current = nullptr;
};

// The record was copied in host byte order after the key and is read back the same way; it never
// leaves the temporary file.
std::uint32_t EntryRecord(const std::uint8_t* entry, std::size_t keyLength) {
    std::uint32_t record;
    std::memcpy(&record, entry + keyLength, sizeof record);
    return record;
}

struct TCompiledTag {
    // Points into the caller's tag list, which must outlive the compiled tags.
    const TTagDef* def;
    std::string name;
    TKeyExpression expression;
};

std::vector<TCompiledTag> CompileTags(const std::vector<TFieldDef>& fields,
                                      const std::vector<TTagDef>& tags, const std::string& source) {
    if (tags.empty()) throw EXbaseWrite(source + ": an index needs at least one tag");
    std::vector<TCompiledTag> compiled;
    for (const auto& tag : tags) {
        std::string where = source;
        // Errors name the source and, when known, the tag's line.
        if (tag.line > 0) where.append(":").append(std::to_string(tag.line));
        where += ": ";
        if (!IsValidName(tag.name))
            throw EXbaseWrite(where + "invalid tag name '" + tag.name + "'");
        std::string name = ToUpperAscii(tag.name);
        for (const auto& other : compiled) {
            // Names are compared after upper-casing, so "cust" and "CUST" clash.
            if (other.name == name) throw EXbaseWrite(where + "tag " + name + " is defined twice");
        }
        if (tag.expression.size() > 500)
            throw EXbaseWrite(where + "tag " + name +
                              ": the key expression is longer than 500 characters");
        try {
            compiled.push_back({&tag, name, TKeyExpression(tag.expression, fields)});
        } catch (const EKeyExpression& e) {
            throw EXbaseWrite(where + "tag " + name + ": " + e.what());
        }
    }
    // Sorted by name, the order the directory tree must receive its keys in.
    std::sort(compiled.begin(), compiled.end(),
              [](const TCompiledTag& a, const TCompiledTag& b) { return a.name < b.name; });
    return compiled;
}

std::vector<std::uint8_t> DirectoryKey(const std::string& name) {
    // Blank padding counts as trailing blanks, which the tree writer drops.
    std::vector<std::uint8_t> key(kDirectoryKeyLength, ' ');
    std::memcpy(key.data(), name.data(), name.size());
    return key;
}

// Pages of the directory tree for tags at the given header offsets.
struct TDirectory {
    // Pages are numbered from kHeaderSize, so the directory's offsets point into the space right
    // after the file header.
    TMemorySink pages{kHeaderSize};
    std::uint32_t root = 0;
};

TDirectory BuildDirectory(const std::vector<TCompiledTag>& tags,
                          const std::vector<std::uint32_t>& offsets, std::uint32_t maxOffset) {
    TDirectory directory;
    TTreeWriter tree(kDirectoryKeyLength, maxOffset, directory.pages);
    for (std::size_t i = 0; i < tags.size(); ++i)
        tree.Add(DirectoryKey(tags[i].name).data(), offsets[i]);
    directory.root = tree.Finish();
    return directory;
}

}  // namespace

void CheckTags(const std::vector<TFieldDef>& fields, const std::vector<TTagDef>& tags,
               const std::string& source) {
    // Only the checks and their exceptions matter; the compiled tags are discarded.
    CompileTags(fields, tags, source);
}

void WriteCdx(const TDbfImage& table, const std::vector<TTagDef>& tagDefs, TFileOut& out,
              const std::string& source, std::size_t sortBytes) {
    std::vector<TCompiledTag> tags = CompileTags(table.Fields(), tagDefs, source);

    // The directory's size depends on the offsets it holds; room for the
    // widest entries is kept, which for any real tag count is one page.
    std::vector<std::uint32_t> offsets(tags.size(), kNone);
    // Using kNone for every offset gives the widest record field. The final build uses the largest
    // real offset, whose entries are no wider, so it needs no more pages than are reserved here.
    std::size_t reserved = BuildDirectory(tags, offsets, kNone).pages.Pages();
    std::vector<std::uint8_t> zeros(kHeaderSize + reserved * kPage, 0);
    // Placeholder for the file header and directory, overwritten at the end.
    out.Write(zeros.data(), zeros.size());

    TFileSink sink(out);
    std::uint32_t count = table.RecordCount();
    std::vector<std::uint8_t> keys;
    std::vector<TSortItem> order;
    // Records are read a block at a time, each tag in a pass of its own: memory
    // holds one tag's keys, never the table.
    constexpr std::uint32_t kBlockRecords = 4096;
    std::vector<std::uint8_t> block(std::size_t(kBlockRecords) * table.RecordLength());
    for (std::size_t t = 0; t < tags.size(); ++t) {
        const TKeyExpression& expression = tags[t].expression;
        std::size_t keyLength = expression.Width();
        // The tag header's offset is its directory entry; 1024 zero bytes hold its place and the
        // tree's pages follow.
        offsets[t] = sink.NextOffset();
        out.Write(zeros.data(), kHeaderSize);

        // Record numbers run from 1 to count, so count sizes the record field.
        TTreeWriter tree(keyLength, count, sink);
        bool unique = tags[t].def->unique;
        std::vector<std::uint8_t> previous;
        // For a unique tag only the first record of each key is kept; equal keys arrive in record
        // order, so that is the lowest record number. Keys are compared in full, blanks included.
        auto add = [&](const std::uint8_t* key, std::uint32_t record) {
            if (unique && !previous.empty() && std::memcmp(key, previous.data(), keyLength) == 0)
                return;
            tree.Add(key, record);
            if (unique) previous.assign(key, key + keyLength);
        };
        // Keys of records first .. first + n - 1, sorted into order[0 .. n).
        auto sortRecords = [&](std::uint32_t first, std::uint32_t n) {
            // Keys are indexed by record - first, matching the base SortRun is given.
            keys.resize(std::size_t(n) * keyLength);
            order.resize(n);
            for (std::uint32_t at = 0; at < n; at += kBlockRecords) {
                std::uint32_t m = std::min(kBlockRecords, n - at);
                table.ReadRecords(first + at, m, block.data());
                for (std::uint32_t i = 0; i < m; ++i) {
                    expression.Evaluate(block.data() + std::size_t(i) * table.RecordLength(),
                                        keys.data() + std::size_t(at + i) * keyLength);
                    order[at + i].record = first + at + i;
                }
            }
            SortRun(order.data(), order.data() + n, keys.data(), keyLength, 0, first);
        };
        // Records per in-memory run: the sort budget over what each record costs, key plus sort
        // item, never below 4096. With sortBytes 1,000,000, keyLength 8 and a 16-byte TSortItem,
        // 1,000,000/24 gives 41,666.
        const std::uint32_t runRecords = static_cast<std::uint32_t>(
            std::max<std::size_t>(kBlockRecords, sortBytes / (keyLength + sizeof(TSortItem))));
        if (count <= runRecords) {
            // With count 0 nothing is read or sorted and the tree gets no keys.
            sortRecords(1, count);
            for (const TSortItem& item : order)
                add(keys.data() + std::size_t(item.record - 1) * keyLength, item.record);
        } else {
            // Sorted runs into a temporary file, then one merge of them all.
            const std::size_t entrySize = keyLength + sizeof(std::uint32_t);
            TRunFile runs(out.TempPath());
            std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
            std::vector<std::uint8_t> entry(entrySize);
            for (std::uint32_t first = 1; first <= count; first += runRecords) {
                std::uint32_t n = std::min(runRecords, count - first + 1);
                sortRecords(first, n);
                std::uint64_t begin = runs.Size();
                for (const TSortItem& item : order) {
                    std::memcpy(entry.data(),
                                keys.data() + std::size_t(item.record - first) * keyLength,
                                keyLength);
                    std::memcpy(entry.data() + keyLength, &item.record, sizeof item.record);
                    runs.Append(entry.data(), entrySize);
                }
                // Byte range [begin, end) of this run in the temporary file.
                extents.emplace_back(begin, runs.Size());
                if (first > count - n) break;  // the last run (and no overflow of first)
            }
            // Readers read the file directly, so buffered bytes must be written first.
            runs.Flush();
            // Sort memory is released before the merge allocates a buffer per run.
            keys = {};
            order = {};
            std::vector<TRunReader> readers;
            readers.reserve(extents.size());
            for (const auto& [begin, end] : extents)
                readers.emplace_back(runs, begin, end, entrySize);
            // Equal keys come out by record number, as in one sort.
            auto later = [&](std::size_t a, std::size_t b) {
                const std::uint8_t* x = readers[a].Entry();
                const std::uint8_t* y = readers[b].Entry();
                int c = std::memcmp(x, y, keyLength);
                if (c != 0) return c > 0;
                return EntryRecord(x, keyLength) > EntryRecord(y, keyLength);
            };
            std::vector<std::size_t> heap;
            for (std::size_t r = 0; r < readers.size(); ++r)
                if (!readers[r].Done()) heap.push_back(r);
            std::make_heap(heap.begin(), heap.end(), later);
            while (!heap.empty()) {
                std::pop_heap(heap.begin(), heap.end(), later);
                TRunReader& reader = readers[heap.back()];
                // The entry is used before Advance, which may overwrite the buffer it points into.
                add(reader.Entry(), EntryRecord(reader.Entry(), keyLength));
                reader.Advance();
                if (reader.Done()) {
                    heap.pop_back();
                } else {
                    std::push_heap(heap.begin(), heap.end(), later);
                }
            }
        }
        std::uint32_t root = tree.Finish();
        WriteHeader(out, offsets[t], root, keyLength, kCompact | kCompound | (unique ? kUnique : 0),
                    tags[t].def->expression);
    }
    // Frees the last tag's sort memory before the directory is built.
    keys = {};
    order = {};

    TDirectory directory =
        BuildDirectory(tags, offsets, *std::max_element(offsets.begin(), offsets.end()));
    const auto& bytes = directory.pages.Bytes();
    out.WriteAt(kHeaderSize, bytes.data(), bytes.size());
    // The file's own header goes last, with no expression and the table's pairing bytes.
    WriteHeader(out, 0, directory.root, kDirectoryKeyLength, kCompact | kCompound | kDirectory, "",
                &table);
}

std::string IndexPathFor(const std::string& tablePath) {
    // The extension is taken only if the last dot follows the last slash, and the index keeps its
    // case: "data/Cust.DBF" gives "data/Cust.CDX", a path with no extension gets ".cdx" appended.
    std::size_t slash = tablePath.rfind('/');
    std::size_t dot = tablePath.rfind('.');
    std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? tablePath.substr(0, dot)
                           : tablePath;
    bool upper = dot != std::string::npos && tablePath.size() > dot + 1 &&
                 std::isupper(static_cast<unsigned char>(tablePath[dot + 1]));
    std::string wanted = base + (upper ? ".CDX" : ".cdx");

    // For "/x.dbf" the folder comes out empty and is opened as "/".
    std::string folder = slash == std::string::npos ? "." : tablePath.substr(0, slash);
    std::string wantedName = wanted.substr(slash == std::string::npos ? 0 : slash + 1);
    // An existing file whose name matches apart from case is reused with its own spelling; if the
    // folder cannot be read, the computed name stands.
    if (DIR* dir = opendir(folder.empty() ? "/" : folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (strcasecmp(entry->d_name, wantedName.c_str()) == 0) {
                wantedName = entry->d_name;
                wanted =
                    (slash == std::string::npos ? "" : tablePath.substr(0, slash + 1)) + wantedName;
                break;
            }
        }
        closedir(dir);
    }
    return wanted;
}
