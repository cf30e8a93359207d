/*
 * Builds partition streams in memory, byte by byte, and runs the FAT record reader over them, both
 * well formed and damaged. StreamBuilder gives the bytes, MemorySource serves them to
 * FatRecordReader, and readFatPartitionStream reports what it finds to a Seen visitor, whose
 * names, files and counts are compared with regenerated content. The damage cases patch a good
 * stream at fixed offsets, so they depend on the order and sizes of the records that volume()
 * writes. Errors are compared as numbers, with 0 for a read that went through.
 */
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"

#include "Core/ByteOrder.h"
#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>

namespace Tovra::Testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

class MemorySource : public FatRecordSource {
public:
    explicit MemorySource(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t position() override { return at_; }
    // The reader, knowing the length, never moves past it.
    void setPosition(std::uint64_t position) override
    {
        EXPECT_LE(position, bytes_.size());
        at_ = position;
    }
    std::optional<std::uint64_t> length() override { return bytes_.size(); }
    std::size_t read(std::uint8_t* out, std::size_t count) override
    {
        // Guards the subtraction below: with at_ past the end, the unsigned difference would wrap
        // to a huge count and the copy would run off the buffer.
        if (at_ >= bytes_.size())
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
        std::memcpy(out, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    Bytes bytes_;
    std::uint64_t at_ = 0;
};

// Writes a stream as the capture lays it out.
class StreamBuilder {
public:
    // Appends a ten byte head, then the data. The length sits at offsets 8 and 9, low byte first:
    // 32768 bytes give 0x00, 0x80. It has sixteen bits, so data must stay below 65536 bytes or the
    // head no longer matches what follows.
    void record(std::uint8_t type, const Bytes& data, std::uint8_t sub = 0)
    {
        Bytes head(10);
        head[0] = type;
        head[1] = sub;
        Core::storeLittleEndian32(head.data() + 4, 0x012F18D8);
        head[8] = static_cast<std::uint8_t>(data.size());
        head[9] = static_cast<std::uint8_t>(data.size() >> 8);
        append(head);
        append(data);
    }
    void boot()
    {
        Bytes sector(512);
        sector[510] = 0x55;
        sector[511] = 0xAA;
        record(23, sector);
    }
    static FatDirEntry entry(const char* name11, std::uint8_t attributes, std::uint32_t cluster = 0,
                             std::uint32_t size = 0)
    {
        FatDirEntry e{};
        std::memcpy(e.data(), name11, 11);
        e[11] = attributes;
        // The start cluster is split, high half at 20 and low half at 26: cluster 0x00012345
        // stores 01 at 20, 45 at 26 and 23 at 27.
        e[20] = static_cast<std::uint8_t>(cluster >> 16);
        e[21] = static_cast<std::uint8_t>(cluster >> 24);
        e[26] = static_cast<std::uint8_t>(cluster);
        e[27] = static_cast<std::uint8_t>(cluster >> 8);
        Core::storeLittleEndian32(e.data() + 28, size);
        return e;
    }
    void dirent(const FatDirEntry& e)
    {
        // The entry takes 32 bytes. The other 24 stay zero, among them the CRC field at offset 32
        // that one damage case fills in.
        Bytes data(56);
        std::copy(e.begin(), e.end(), data.begin());
        record(4, data);
    }
    // An entry whose first byte is 0 closes the current directory; the root needs one too.
    void end() { dirent(FatDirEntry{}); }
    // The entry, its data in records of at most 32768 bytes and its CRC record.
    void file(const char* name11, std::uint32_t cluster, const Bytes& content, int level = 0)
    {
        dirent(entry(name11, 0x20, cluster, static_cast<std::uint32_t>(content.size())));
        for (std::size_t at = 0; at < content.size(); at += 32768) {
            const std::size_t n = std::min<std::size_t>(32768, content.size() - at);
            Bytes piece(content.begin() + static_cast<std::ptrdiff_t>(at),
                        content.begin() + static_cast<std::ptrdiff_t>(at + n));
            // Marks the last piece: 70000 bytes go out as 32768, 32768 and 4464, and the third has
            // sub 1. Empty content gets no data record at all.
            const std::uint8_t sub = at + n == content.size() ? 1 : 0;
            if (level != 0) {
                // A new compressor for each piece keeps the records independent of one another.
                // The first two bytes of the block are left out of the record.
                tvCompressor compressor;
                compressor.allocateBuffers(level);
                auto length = static_cast<std::uint16_t>(piece.size());
                const std::uint8_t* block = compressor.compressPart(level, piece.data(), length);
                piece.assign(block + 2, block + length);
            }
            record(2, piece, sub);
        }
        // Taken over the plain content, not the compressed pieces, so the stored value is the same
        // at each level.
        const std::uint32_t crc = crc32Update(0, content.data(), static_cast<std::int32_t>(content.size()));
        Bytes data(20);
        Core::storeLittleEndian32(data.data(), crc);
        Core::storeLittleEndian32(data.data() + 4, crc);
        record(3, data, 1);
    }
    void append(const Bytes& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
    Bytes bytes;
};

struct Seen : FatStreamVisitor {
    // Counts a closing boot record as 10 and another as 1, so a total of 11 shows one of each.
    void onBoot(const std::uint8_t*, bool last) override { boots += last ? 10 : 1; }
    void onReserved(const std::uint8_t*) override { ++reserved; }
    void onEntry(const std::string& path, unsigned depth, const FatDirEntry& e) override
    {
        // Data that follows belongs to this entry, so the key is kept until the next one arrives.
        // A zero byte separates the path from the raw, space-padded name.
        current = path + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(e.data()), 11);
        names.push_back(e[0] == 0 ? path + "<end>" : path + std::string(reinterpret_cast<const char*>(e.data()), 11));
        maxDepth = std::max(maxDepth, depth);
    }
    void onFileData(const std::uint8_t* bytes, std::size_t count) override
    {
        files[current].insert(files[current].end(), bytes, bytes + count);
    }
    int boots = 0;
    int reserved = 0;
    unsigned maxDepth = 0;
    std::string current;
    std::vector<std::string> names;
    std::map<std::string, Bytes> files;
};

// Depends on its arguments alone, so a test calls it again to get the expected bytes. The high
// byte of x is used because the low bits of such a generator repeat after a few steps.
Bytes content(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed + 1;
    for (auto& byte : b) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
}

class FatRecordStreamTest : public EngineErrorFixture {
protected:
    // Stops after the root's end record, without the closing boot record, so that a caller can put
    // a reserved record in between. The damage test relies on this order: the label's record
    // starts at 522, HELLO's entry at 588.
    static StreamBuilder volume(int level = 0)
    {
        StreamBuilder s;
        s.boot();
        s.dirent(StreamBuilder::entry("LABEL      ", 0x08));
        s.file("HELLO   TXT", 3, content(100, 1), level);
        s.dirent(StreamBuilder::entry("EMPTY   DAT", 0x20, 0, 0));
        s.dirent(StreamBuilder::entry("SUB        ", 0x10, 7));
        // Both dot entries have the directory attribute, yet they must not open a level: a single
        // end record closes SUB, and LAST.TXT then has to turn up in the root.
        s.dirent(StreamBuilder::entry(".          ", 0x10, 7));
        s.dirent(StreamBuilder::entry("..         ", 0x10, 0));
        s.file("BIG     BIN", 9, content(70000, 2), level);
        s.end();
        s.file("LAST    TXT", 40, content(512, 3), level);
        s.end();
        return s;
    }
    static void read(const Bytes& bytes, const FatStreamOptions& options, Seen& seen, int level = 0)
    {
        MemorySource source(bytes);
        FatRecordReader reader(source, level, ImageKey{});
        readFatPartitionStream(reader, options, seen);
    }
};

TEST_F(FatRecordStreamTest, WholeStreamsAtEachLevel)
{
    for (int level : {0, 2, 3}) {
        for (bool fat32 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "level " << level << (fat32 ? " FAT32" : " FAT16"));
            StreamBuilder s = volume(level);
            if (fat32)
                s.record(24, Bytes(16384));
            s.boot();
            FatStreamOptions options;
            options.fat32 = fat32;
            options.checkCRC = true;
            Seen seen;
            read(s.bytes, options, seen, level);
            EXPECT_EQ(seen.boots, 11);
            EXPECT_EQ(seen.reserved, fat32 ? 1 : 0);
            EXPECT_EQ(seen.maxDepth, 1u);
            // The zero byte is added as a char, because a literal with one inside would be cut
            // there on conversion to a string.
            EXPECT_EQ(seen.files[std::string("\\") + '\0' + "HELLO   TXT"], content(100, 1));
            EXPECT_EQ(seen.files[std::string("\\SUB\\") + '\0' + "BIG     BIN"], content(70000, 2));
            EXPECT_EQ(seen.files[std::string("\\") + '\0' + "LAST    TXT"], content(512, 3));
            EXPECT_NE(std::find(seen.names.begin(), seen.names.end(), "\\SUB\\<end>"), seen.names.end());
            EXPECT_EQ(seen.names.back(), "\\<end>");
        }
    }
}

TEST_F(FatRecordStreamTest, DamagedStreamsFailWithTheirCodes)
{
    const Bytes good = [] {
        StreamBuilder s = volume();
        s.boot();
        return s.bytes;
    }();
    FatStreamOptions options;
    options.checkCRC = true;
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        int code;
    };
    // Comes to 664. HELLO's 100 data bytes fill 664 to 763, so 764 is the type byte of its CRC
    // record.
    const std::size_t firstData = 10 + 512 + 66 + 66 + 10; // boot, label, HELLO entry, data head
    // Cutting at 2000 ends the stream inside the first data record of BIG.BIN, which begins at
    // 1124; cutting at 525 leaves three bytes of the label's head.
    const Case cases[] = {
        {"truncated", [&] { return Bytes(good.begin(), good.begin() + 2000); }, kFatCorruptImage},
        {"truncated inside a head", [&] { return Bytes(good.begin(), good.begin() + 525); }, kFatCorruptImage},
        {"a flipped data byte", [&] {
             Bytes b = good;
             b[firstData + 5] ^= 1;
             return b;
         }, kFatCrcMismatch},
        {"an entry changed under its stored CRC", [&] {
             Bytes b = good;
             // The label's entry starts at 532, after its head. A matching CRC goes in first and
             // the entry is changed afterwards; in the reverse order the two would agree.
             Core::storeLittleEndian32(b.data() + 532 + 32, crc32Update(0, b.data() + 532, 32));
             b[532 + 3] ^= 1;
             return b;
         }, kFatCrcMismatch},
        {"no boot record", [&] { return Bytes(good.begin() + 522, good.end()); }, 15004},
        {"a record of unknown type where an entry is due", [&] {
             Bytes b = good;
             b[522] = 9;
             return b;
         }, kFatBadDirRecord},
        {"a length beyond the buffer", [&] {
             Bytes b = good;
             b[522 + 8] = 0xFF;
             b[522 + 9] = 0xFF;
             return b;
         }, kFatCorruptImage},
        {"a CRC record of another type", [&] {
             Bytes b = good;
             b[firstData + 100] = 7;
             return b;
         }, kFatBadCrcRecord},
        {"a jump back to its own head", [&] {
             Bytes b = good;
             Bytes jump(10);
             jump[0] = 26;
             const std::uint64_t at = 522;
             // A jump holds its 64-bit target at offsets 1 to 8. Inserted at 522 and aimed at 522,
             // it would be read again without end.
             std::memcpy(jump.data() + 1, &at, 8);
             b.insert(b.begin() + 522, jump.begin(), jump.end());
             return b;
         }, kFatNoProgress},
        {"a relocated record pointing backwards", [&] {
             Bytes b = good;
             // The high bit of the type marks a relocated record, whose eight byte position
             // follows the head, here at 532.
             b[522] |= 0x80;
             const std::uint64_t at = 0;
             b.insert(b.begin() + 532, reinterpret_cast<const std::uint8_t*>(&at),
                      reinterpret_cast<const std::uint8_t*>(&at) + 8);
             return b;
         }, kFatNoProgress},
        {"a jump past the end", [&] {
             Bytes b = good;
             Bytes jump(10);
             jump[0] = 26;
             // The size is taken before the ten byte jump goes in, so the target is one byte past
             // the final end.
             const std::uint64_t to = b.size() + 11;
             std::memcpy(jump.data() + 1, &to, 8);
             b.insert(b.begin() + 522, jump.begin(), jump.end());
             return b;
         }, kFatCorruptImage},
        {"a relocated record at 2^63 and beyond", [&] {
             Bytes b = good;
             b[522] |= 0x80;
             // The shift binds before the or, giving 0x8000000000000010. As a signed number this
             // would be negative, yet it must be refused as corrupt and not as a step backwards.
             const std::uint64_t at = std::uint64_t{1} << 63 | 0x10;
             b.insert(b.begin() + 532, reinterpret_cast<const std::uint8_t*>(&at),
                      reinterpret_cast<const std::uint8_t*>(&at) + 8);
             return b;
         }, kFatCorruptImage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        EXPECT_EQ(errorCodeOf([&] { read(c.make(), options, seen); }), c.code);
    }
    Seen seen;
    FatStreamOptions noShort;
    // The stream is undamaged, but with short records refused its first data record, of 100 bytes,
    // no longer passes.
    noShort.shortRecords = false;
    EXPECT_EQ(errorCodeOf([&] { read(good, noShort, seen); }), kFatBadDataLength);
}

TEST_F(FatRecordStreamTest, JumpsForwardAndSkipsAreFollowed)
{
    StreamBuilder s;
    s.boot();
    // A skip record over four junk bytes, then a jump over ten more.
    Bytes skip(10);
    skip[0] = 25;
    Core::storeLittleEndian32(skip.data() + 4, 4);
    s.append(skip);
    s.append({'J', 'U', 'N', 'K'});
    Bytes jump(10);
    jump[0] = 26;
    // The size is taken before the jump is appended: its ten bytes and ten of filler lead to the
    // head of A.TXT's entry.
    const std::uint64_t to = s.bytes.size() + 20;
    std::memcpy(jump.data() + 1, &to, 8);
    s.append(jump);
    s.append(Bytes(10, 0xAA));
    s.file("A       TXT", 5, content(10, 4));
    s.end();
    s.boot();
    Seen seen;
    FatStreamOptions options;
    options.checkCRC = true;
    read(s.bytes, options, seen);
    EXPECT_EQ(seen.files[std::string("\\") + '\0' + "A       TXT"], content(10, 4));
}

TEST_F(FatRecordStreamTest, PathDepthIsBounded)
{
    // The path is the root's backslash plus DEEPDIR and a backslash for each level: 801 characters
    // for 100 levels, 4801 for 600. kFatPathMax decides which result is expected.
    for (const unsigned levels : {100u, 600u}) {
        SCOPED_TRACE(levels);
        StreamBuilder s;
        s.boot();
        for (unsigned i = 0; i < levels; ++i)
            s.dirent(StreamBuilder::entry("DEEPDIR    ", 0x10, 3 + i));
        for (unsigned i = 0; i <= levels; ++i)
            s.end();
        s.boot();
        Seen seen;
        const int code = errorCodeOf([&] { read(s.bytes, FatStreamOptions{}, seen); });
        // Each level adds eight characters to the path.
        if (1 + 8 * levels <= kFatPathMax) {
            EXPECT_EQ(code, 0);
            // The deepest directory holds nothing but its end record, so this depth is reached
            // through that report.
            EXPECT_EQ(seen.maxDepth, levels);
        } else {
            EXPECT_EQ(code, kFatPathTooDeep);
        }
    }
}

} // namespace
} // namespace Tovra::Testing
