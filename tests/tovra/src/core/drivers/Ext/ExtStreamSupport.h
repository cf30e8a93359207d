// The ext driver's partition copy over an image held in memory: records
// written as an uncompressed image holds them and read back from the same
// bytes, and a tree of files, links, holes and attributes for mke2fs -d.
#pragma once

#include "Core/ByteOrder.h"
#include "ExtTestSupport.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace ExtTest {

inline constexpr std::uint32_t kRecordMagic = 0x012F18D8;

struct StreamRecord {
    std::uint8_t head[10];
    std::vector<std::uint8_t> data;
    std::uint8_t type() const { return head[0]; }
};

class StreamCopy : public Ext::ExtPartitionCopy {
public:
    bool isImageCreation() const override { return creating; }
    bool isCopyPass() const override { return copyPass; }
    void addExt2Entry(std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t, const std::string&, bool) override {}

    bool destinationIsImage() const override { return true; }
    void writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool) override
    {
        std::uint8_t full[10];
        std::memcpy(full, head, 10);
        Core::storeLittleEndian32(full + 4, kRecordMagic);
        Core::storeLittleEndian16(full + 8, n);
        stream.insert(stream.end(), full, full + 10);
        if (n != 0)
            stream.insert(stream.end(), data, data + n);
    }
    void writeRawRecord(const std::uint8_t* bytes, std::size_t n) override
    {
        stream.insert(stream.end(), bytes, bytes + n);
    }
    void writeCrcRecord(std::uint8_t subType, std::uint32_t crc) override
    {
        std::uint8_t data[20] = {};
        Core::storeLittleEndian32(data, crc);
        Core::storeLittleEndian32(data + 4, crc);
        const std::uint8_t head[10] = {3, subType};
        writeRecord(head, data, sizeof data, false);
    }
    void markLargeInodes() override { marked = true; }

    std::size_t readImage(std::uint8_t* bytes, std::size_t n) override
    {
        const std::size_t take = position < stream.size() ? std::min(n, stream.size() - position) : 0;
        std::memcpy(bytes, stream.data() + position, take);
        position += take;
        return take;
    }
    std::uint64_t imagePosition() override { return position; }
    void setImagePosition(std::uint64_t at) override
    {
        // A pipe or a tape reads on only.
        if (forwardOnly) {
            EXPECT_GE(at, position) << "the restore moved back in the stream";
        }
        position = static_cast<std::size_t>(at);
    }
    void updateSectorCount(std::uint64_t sectors) override
    {
        progress += sectors;
        ++progressSteps;
    }
    void logLine(const std::string& text) override { logged += text; }
    bool restoreWithoutJournal() override { return answerYes; }
    bool imageBefore750() const override { return oldImage; }

    bool creating = true;
    bool copyPass = true;
    bool marked = false;
    bool answerYes = false;
    bool oldImage = false;
    bool forwardOnly = false;
    std::vector<std::uint8_t> stream;
    std::size_t position = 0;
    // The lines of the "coreLinux" log.
    std::string logged;
    // The sectors handed to the progress, and in how many steps.
    std::uint64_t progress = 0;
    std::uint64_t progressSteps = 0;
};

// The records of a stream as a capture writes them (no jumps).
inline std::vector<StreamRecord> recordsOf(const std::vector<std::uint8_t>& stream)
{
    std::vector<StreamRecord> records;
    std::size_t at = 0;
    while (at + 10 <= stream.size()) {
        StreamRecord r;
        std::memcpy(r.head, stream.data() + at, 10);
        at += 10;
        std::size_t length = Core::loadLittleEndian16(r.head + 8);
        if (r.type() == 34)
            length = 0;
        r.data.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), at + length)));
        at += length;
        records.push_back(r);
    }
    return records;
}

inline std::vector<std::uint8_t> streamOf(const std::vector<StreamRecord>& records)
{
    std::vector<std::uint8_t> stream;
    for (const StreamRecord& r : records) {
        stream.insert(stream.end(), r.head, r.head + 10);
        stream.insert(stream.end(), r.data.begin(), r.data.end());
    }
    return stream;
}

inline StreamRecord makeRecord(std::uint8_t type, std::uint8_t subType, const std::vector<std::uint8_t>& data)
{
    StreamRecord r{{type, subType}, data};
    Core::storeLittleEndian32(r.head + 4, kRecordMagic);
    Core::storeLittleEndian16(r.head + 8, static_cast<std::uint16_t>(data.size()));
    return r;
}

// The name an inode record carries.
inline std::string recordName(const StreamRecord& r, std::size_t inodeSize)
{
    if ((r.type() != 29 && r.type() != 39) || r.data.size() <= 8 + inodeSize)
        return {};
    return std::string(reinterpret_cast<const char*>(r.data.data() + 8 + inodeSize));
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The files of two ext images the same, as debugfs dumps them into work's a and b.
inline void expectSameFiles(const std::string& source, const std::string& destination, const TempFolder& work)
{
    const std::string a = work.file("a");
    const std::string b = work.file("b");
    run("mkdir -p " + a + " " + b);
    run("debugfs -R 'rdump / " + a + "' " + source);
    run("debugfs -R 'rdump / " + b + "' " + destination);
    EXPECT_EQ(run("diff -r --no-dereference " + a + " " + b), 0) << output("diff -r --no-dereference " + a + " " + b);
}

// A tree with nested directories, a hard link, short and long symbolic
// links, a sparse file and many small files.
inline void makeTree(const std::string& root, int files)
{
    run("mkdir -p " + root + "/dir/sub " + root + "/many");
    for (int i = 0; i < files; ++i)
        writeText(root + "/many/f" + std::to_string(i),
                  "file " + std::to_string(i) + std::string(i * 13, 'a' + i % 26));
    run("dd if=/dev/urandom of=" + root + "/dir/big bs=1000 count=300 status=none");
    run("ln " + root + "/dir/big " + root + "/dir/sub/biglink");
    run("ln -s dir/big " + root + "/short");
    run("ln -s " + std::string(200, 'l') + " " + root + "/long");
    run("dd if=/dev/urandom of=" + root + "/holey bs=4096 seek=300 count=1 status=none");
    run("dd if=/dev/urandom of=" + root + "/holey bs=4096 seek=5 count=2 conv=notrunc status=none");
    run("truncate -s 3M " + root + "/holey");
    writeText(root + "/dir/sub/five", std::string(5000, 'q'));
}

} // namespace ExtTest
