// The bytes of a written index, walked level by level: headers, node
// attributes, sibling links on every level, interior entries carrying their
// child's largest key, and the leaves' keys in the expected order. Readers may
// take any of these roads through a tree, so each must be right on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "CdxWriter.h"
#include "DbfImage.h"
#include "FileOut.h"
#include "Schema.h"
#include "TableBuild.h"
#include "ToolTestSupport.h"
#include "VehicleFixture.h"

namespace {

// Marks an absent sibling link at either end of a level, and the full 32-bit record mask when a
// leaf gives its record numbers 32 or more bits.
constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Holds the written index as one byte string and reads it at absolute offsets. Byte throws
// std::out_of_range past the end, so every Le16, Le32 and Be32 read built on it stops there
// instead of reading beyond the buffer.
class TIndexBytes {
public:
    explicit TIndexBytes(std::string bytes) : m_bytes(std::move(bytes)) {}

    // Low byte first: the bytes 0x34 0x12 give 0x1234. Le32 joins two of these, so 0x78 0x56 0x34
    // 0x12 give 0x12345678.
    std::uint32_t Le16(std::size_t at) const { return Byte(at) | Byte(at + 1) << 8; }
    std::uint32_t Le32(std::size_t at) const { return Le16(at) | Le16(at + 2) << 16; }
    // High byte first. Interior entries store their record number and child offset this way, while
    // the page headers are little-endian.
    std::uint32_t Be32(std::size_t at) const {
        return Byte(at) << 24 | Byte(at + 1) << 16 | Byte(at + 2) << 8 | Byte(at + 3);
    }
    std::uint32_t Byte(std::size_t at) const {
        if (at >= m_bytes.size()) throw std::out_of_range("offset past the index");
        return static_cast<unsigned char>(m_bytes[at]);
    }
    std::string Text(std::size_t at, std::size_t size) const { return m_bytes.substr(at, size); }
    std::size_t Size() const { return m_bytes.size(); }

private:
    std::string m_bytes;
};

using TEntries = std::vector<std::pair<std::string, std::uint32_t>>;

// attributes uses bit 1 for the root and bit 2 for a leaf. left and right are the offsets of the
// neighbours on the same level, or kNone at the ends.
struct TNode {
    std::uint32_t offset, attributes, left, right;
    TEntries entries;                     // key and record number
    std::vector<std::uint32_t> children;  // interior nodes only
};

// Reads one 512-byte page. The header holds attributes at +0, the entry count at +2, the left link
// at +4 and the right link at +8. An interior entry is the key, then a big-endian record, then a
// big-endian child offset, so entry i starts at offset + 12 + i * (keyLength + 8). With keyLength
// 10, the third entry starts at +48.
TNode ReadNode(const TIndexBytes& index, std::uint32_t offset, std::size_t keyLength) {
    EXPECT_EQ(offset % 512, 0u);
    TNode node{offset, index.Le16(offset), index.Le32(offset + 4), index.Le32(offset + 8), {}, {}};
    std::uint32_t count = index.Le16(offset + 2);
    if (!(node.attributes & 2)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t at = offset + 12 + i * (keyLength + 8);
            node.entries.emplace_back(index.Text(at, keyLength), index.Be32(at + keyLength));
            node.children.push_back(index.Be32(at + keyLength + 4));
        }
        return node;
    }
    // A leaf holds the free byte count at +12, the record mask at +14 and the duplicate and trail
    // masks at +18 and +19. The three bit counts sit at +20 to +22 and the entry size at +23. The
    // packed entries start at +24.
    std::uint32_t freeSpace = index.Le16(offset + 12);
    std::uint32_t recordMask = index.Le32(offset + 14);
    std::uint32_t recordBits = index.Byte(offset + 20), dupBits = index.Byte(offset + 21);
    std::uint32_t trailBits = index.Byte(offset + 22), entryBytes = index.Byte(offset + 23);
    // Each mask must match its bit count: 12 record bits give 0xFFF. At 32 bits the mask is the
    // whole word, which a shift by 32 could not give.
    EXPECT_EQ(recordMask, recordBits >= 32 ? kNone : (1u << recordBits) - 1);
    EXPECT_EQ(index.Byte(offset + 18), (1u << dupBits) - 1);
    EXPECT_EQ(index.Byte(offset + 19), (1u << trailBits) - 1);
    EXPECT_LE(recordBits + dupBits + trailBits, entryBytes * 8);
    std::string previous;
    std::size_t previousTrail = 0;
    std::size_t keyEnd = offset + 512;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint64_t entry = 0;
        // Each entry is entryBytes little-endian bytes gathered into 64 bits, so the three fields
        // may span byte boundaries.
        for (std::uint32_t b = 0; b < entryBytes; ++b)
            entry |= std::uint64_t(index.Byte(offset + 24 + i * entryBytes + b)) << (8 * b);
        // The record number takes the low bits, then the count of bytes shared with the previous
        // key, then the count of trailing blanks dropped. With 12, 4 and 4 bits, an entry of
        // 0x5302A gives record 0x02A, dup 3 and trail 5.
        std::uint32_t record = static_cast<std::uint32_t>(entry & recordMask);
        std::size_t dup = (entry >> recordBits) & ((1u << dupBits) - 1);
        std::size_t trail = (entry >> (recordBits + dupBits)) & ((1u << trailBits) - 1);
        // Readers do not agree on what the previous key's dropped blanks
        // are, so shared bytes must not reach into them.
        EXPECT_LE(dup, keyLength - previousTrail) << "entry " << i << " of leaf " << offset;
        previousTrail = trail;
        // Only the middle of a key is stored. The stored parts are packed downward from the page's
        // end, so keyEnd falls by each stored length. With keyLength 10, dup 3 and trail 2, five
        // bytes sit just below the previous key's bytes.
        std::size_t stored = keyLength - dup - trail;
        keyEnd -= stored;
        std::string key =
            previous.substr(0, dup) + index.Text(keyEnd, stored) + std::string(trail, ' ');
        node.entries.emplace_back(key, record);
        previous = key;
    }
    // The free space must be exactly the gap between the end of the entry array and the lowest
    // stored key byte.
    EXPECT_EQ(freeSpace, keyEnd - (offset + 24 + count * entryBytes)) << "leaf at " << offset;
    return node;
}

struct TTree {
    std::vector<std::vector<TNode>> levels;  // root level first
    TEntries keys;                           // the leaves' keys left to right
};

// Walks from the root down, level by level, checking each level as a whole.
TTree Walk(const TIndexBytes& index, std::uint32_t root, std::size_t keyLength) {
    TTree tree;
    std::vector<std::uint32_t> offsets = {root};
    for (;;) {
        std::vector<TNode> level;
        for (std::uint32_t offset : offsets) level.push_back(ReadNode(index, offset, keyLength));
        for (std::size_t i = 0; i < level.size(); ++i) {
            const TNode& node = level[i];
            // Only nodes on the first level read, the root level, may carry the root bit.
            EXPECT_EQ((node.attributes & 1) != 0, tree.levels.empty())
                << "root flag at " << node.offset;
            // The sibling links must chain every node on the level in the order the parents list
            // them. Only the first node lacks a left link, and only the last lacks a right link.
            EXPECT_EQ(node.left, i == 0 ? kNone : level[i - 1].offset) << "left of " << node.offset;
            EXPECT_EQ(node.right, i + 1 == level.size() ? kNone : level[i + 1].offset)
                << "right of " << node.offset;
            // Every node on a level must agree with the first on being a leaf, which puts all
            // leaves at one depth.
            EXPECT_EQ(node.attributes & 2, level[0].attributes & 2) << "leaves at one depth";
        }
        if (!tree.levels.empty()) {
            // Each parent entry names its child's last key and record.
            std::size_t child = 0;
            for (const TNode& parent : tree.levels.back()) {
                for (const auto& entry : parent.entries) {
                    const TNode& node = level[child++];
                    EXPECT_FALSE(node.entries.empty()) << "empty node at " << node.offset;
                    if (!node.entries.empty()) {
                        // The pair compares both the key and the record number, so a parent must
                        // copy its child's last entry exactly.
                        EXPECT_EQ(entry, node.entries.back());
                    }
                }
            }
        }
        bool leaves = level[0].attributes & 2;
        tree.levels.push_back(std::move(level));
        if (leaves) break;
        offsets.clear();
        // The next level is every child of this level, concatenated left to right.
        for (const TNode& node : tree.levels.back())
            offsets.insert(offsets.end(), node.children.begin(), node.children.end());
    }
    // The leaves are gathered in sibling order, so the keys come out in the order a reader
    // scanning the leaves would meet them.
    for (const TNode& leaf : tree.levels.back())
        tree.keys.insert(tree.keys.end(), leaf.entries.begin(), leaf.entries.end());
    return tree;
}

// Each test starts with the vehicle schema and CSV in a temporary folder, and the table built from
// them as veh.dbf. The tests then read veh.cdx from the same folder.
class CdxLayout : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(m_dir.File("s.txt"), TVehicleFixture::Schema());
        WriteFile(m_dir.File("in.csv"), m_fixture.Csv());
        BuildTable(m_dir.File("s.txt"), m_dir.File("in.csv"), m_dir.File("veh.dbf"));
    }

    TempFolder m_dir{false};
    TVehicleFixture m_fixture;
};

TEST_F(CdxLayout, DirectoryAndTagsAreWellFormedTrees) {
    TIndexBytes index(ReadFile(m_dir.File("veh.cdx")));
    EXPECT_EQ(index.Size() % 512, 0u);
    // Directory header: a compact compound directory with 10-byte names.
    EXPECT_EQ(index.Le16(12), 10u);
    EXPECT_EQ(index.Byte(14), 0xE0u);
    EXPECT_EQ(index.Byte(15), 0x01u);
    EXPECT_EQ(index.Le32(4), 0u) << "no free pages";
    // The directory is itself a tree whose root offset is at +0. Its keys are tag names padded to
    // 10 bytes, and its record numbers are the offsets of the tag headers.
    TTree directory = Walk(index, index.Le32(0), 10);

    std::map<std::string, std::uint32_t> headers;
    // The map drops repeated names, so the size check below also proves that every directory name
    // is distinct.
    for (const auto& [name, offset] : directory.keys) headers[name] = offset;
    ASSERT_EQ(headers.size(), TVehicleFixture::Tags().size());
    std::size_t deepest = 0;
    for (const TFixtureTag& tag : TVehicleFixture::Tags()) {
        SCOPED_TRACE(tag.name);
        std::string directoryKey = tag.name + std::string(10 - tag.name.size(), ' ');
        ASSERT_TRUE(headers.count(directoryKey));
        std::uint32_t header = headers[directoryKey];
        // A tag header gives the key width at +12, the order at +502 and the FOR length at +506.
        // It gives the expression length at +510, counting the terminating zero. The expression
        // text fills the next 512 bytes, and c_str stops the comparison at the first zero.
        EXPECT_EQ(index.Le16(header + 12), tag.width);
        EXPECT_EQ(index.Byte(header + 14), 0x60u);
        EXPECT_EQ(index.Byte(header + 15), 0x01u);
        EXPECT_EQ(index.Le16(header + 502), 0u) << "ascending";
        EXPECT_EQ(index.Le16(header + 510), tag.expression.size() + 1);
        EXPECT_EQ(index.Le16(header + 506), 1u) << "no FOR expression";
        EXPECT_EQ(std::string(index.Text(header + 512, 512).c_str()), tag.expression);

        // The tag's root offset is the header's first word, and its keys are as wide as the tag.
        TTree tree = Walk(index, index.Le32(header), tag.width);
        deepest = std::max(deepest, tree.levels.size());
        EXPECT_GE(tree.levels.back().size(), 3u) << "the fixture should fill several leaves";
        TEntries expected;
        // The fixture's own ordering of its records is the order the leaves must show.
        for (const auto& [key, record] : m_fixture.Ordered(tag.name))
            expected.emplace_back(key, static_cast<std::uint32_t>(record));
        EXPECT_EQ(tree.keys, expected);
    }
    EXPECT_GE(deepest, 3u) << "the fixture should give one tag two interior levels";
}

TEST_F(CdxLayout, EmptyTableHasAnEmptyRootLeafPerTag) {
    // A header line with no data rows gives a table with no records.
    WriteFile(m_dir.File("empty.csv"),
              "VIN,RECTYPE,MAKE,YR,MODEL,FIELDNAME,CODE,EFFDATE,PRICE,ACTIVE\n");
    BuildTable(m_dir.File("s.txt"), m_dir.File("empty.csv"), m_dir.File("empty.dbf"));
    TIndexBytes index(ReadFile(m_dir.File("empty.cdx")));
    TTree directory = Walk(index, index.Le32(0), 10);
    ASSERT_EQ(directory.keys.size(), TVehicleFixture::Tags().size());
    for (const auto& [name, header] : directory.keys) {
        // The key width comes from the tag header, since this loop does not consult the fixture's
        // tags.
        TTree tree = Walk(index, index.Le32(header), index.Le16(header + 12));
        EXPECT_EQ(tree.levels.size(), 1u) << name;
        EXPECT_TRUE(tree.keys.empty()) << name;
        // The value 3 sets both the root bit and the leaf bit: one page is the whole tree.
        EXPECT_EQ(tree.levels[0][0].attributes, 3u) << name;
    }
}

// A table too large for the keys to be sorted in memory at once is sorted
// in runs and merged: the index must be the very one a single sort gives,
// equal keys across runs included.
TEST(CdxMerge, SortedRunsGiveTheSameIndexAsOneSort) {
    TempFolder dir(false);
    TVehicleFixture fixture(10000);  // three runs of 4,096 records at the smallest bound
    WriteFile(dir.File("s.txt"), TVehicleFixture::Schema());
    WriteFile(dir.File("in.csv"), fixture.Csv());
    BuildTable(dir.File("s.txt"), dir.File("in.csv"), dir.File("veh.dbf"));
    const TSchema schema = ParseSchema(TVehicleFixture::Schema(), "s.txt");
    TDbfImage table(dir.File("veh.dbf"));
    // The index is written twice from the same table. The first pass uses the normal sort bound;
    // the second uses a bound of one byte, which forces the smallest runs and the merge.
    for (const std::size_t sortBytes : {kSortBytes, std::size_t{1}}) {
        TFileOut out(dir.File(sortBytes == 1 ? "runs.cdx" : "one.cdx"));
        WriteCdx(table, schema.tags, out, "s.txt", sortBytes);
        out.Commit();
    }
    const std::string merged = ReadFile(dir.File("runs.cdx"));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole files.
    EXPECT_TRUE(merged == ReadFile(dir.File("one.cdx")));
    TIndexBytes index(merged);
    TTree directory = Walk(index, index.Le32(0), 10);
    for (const TFixtureTag& tag : TVehicleFixture::Tags()) {
        SCOPED_TRACE(tag.name);
        std::uint32_t header = 0;
        for (const auto& [name, offset] : directory.keys)
            if (name == tag.name + std::string(10 - tag.name.size(), ' ')) header = offset;
        ASSERT_NE(header, 0u);
        TEntries expected;
        for (const auto& [key, record] : fixture.Ordered(tag.name))
            expected.emplace_back(key, static_cast<std::uint32_t>(record));
        EXPECT_EQ(Walk(index, index.Le32(header), tag.width).keys, expected);
    }
    // The runs' temporary file is gone with the writer.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    // Six entries and no more means no temporary run file remains in the folder.
    EXPECT_EQ(files, 6u) << "s.txt, in.csv, veh.dbf, veh.cdx, one.cdx, runs.cdx";
}

}  // namespace
