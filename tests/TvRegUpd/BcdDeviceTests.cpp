// Device elements parsed, moved between disk locations and written back.
#include "BcdElements.h"

#include "TvRegUpd/BcdDevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tovra::TvRegUpd;
using namespace BcdTest;
using BcdTest::mbr;

namespace {

Bytes filePayload(const Bytes& nested, const std::u16string& path, std::uint32_t kind = 5, bool terminate = true,
                  std::int64_t secondDelta = 0)
{
    Bytes p;
    put32(p, kind);
    if (kind == 3)
        p.resize(p.size() + 20, 0x33);
    put32(p, 7);
    put32(p, static_cast<std::uint32_t>(static_cast<std::int64_t>(nested.size()) + secondDelta));
    put32(p, 9);
    putBytes(p, nested);
    putText(p, path, terminate);
    return p;
}

Bytes locatePayload(const Bytes& nested, const std::u16string* text, std::uint32_t second = 1)
{
    Bytes p;
    put32(p, text != nullptr ? 1 : 0);
    put32(p, second);
    put32(p, nested.empty() ? 0 : 3);
    if (!nested.empty()) {
        put32(p, 0x44);
        put64(p, 0x55);
        p.insert(p.end(), {1, 2, 3});
        putBytes(p, nested);
    }
    if (text != nullptr)
        putText(p, *text);
    return p;
}

DiskLocation gpt(std::uint8_t partitionTag, std::uint8_t diskTag)
{
    DiskLocation l;
    std::memset(&l.partitionGuid, partitionTag, sizeof l.partitionGuid);
    std::memset(&l.diskGuid, diskTag, sizeof l.diskGuid);
    return l;
}

struct ParseCase {
    const char* name;
    Bytes bytes;
    bool valid;
};

} // namespace

// Each understood element is written back byte for byte; the rest are invalid.
TEST(BcdDevice, ParsesAndWritesBackExactly)
{
    const std::u16string path = u"\\boot.sdi";
    const std::u16string empty;
    const Bytes nested = device(6, mbrPartition(1 << 20, 0x12345678));
    const ParseCase cases[] = {
        {"mbr partition", element(device(6, mbrPartition(1 << 20, 0x12345678))), true},
        {"gpt partition", element(device(2, gptPartition(0x11, 0x22))), true},
        {"boot partition", element(device(5, gptPartition(0, 0))), true},
        {"no trailing bytes", element(device(6, mbrPartition(0, 1, 0))), true},
        {"bytes after the structure",
         [&] {
             Bytes b = element(device(6, mbrPartition(0, 1)));
             b.insert(b.end(), {9, 9, 9});
             return b;
         }(),
         true},
        {"file on a partition", element(device(0, filePayload(nested, path))), true},
        {"file of kind 3 with parameters", element(device(0, filePayload(nested, path, 3), 1)), true},
        {"locate with string", element(device(8, locatePayload({}, &path))), true},
        {"locate with nested device", element(device(8, locatePayload(nested, nullptr))), true},
        {"guid only", Bytes(16, 0), false},
        {"short header", element(Bytes{6, 0, 0, 0, 0, 0, 0, 0, 0x48}), false},
        {"device type 3", element(device(3, mbrPartition(0, 1))), false},
        {"device type 4", element(device(4, mbrPartition(0, 1))), false},
        {"size past the end", element(device(6, mbrPartition(0, 1), 0, 8)), false},
        {"size below the header", element(device(6, mbrPartition(0, 1), 0, -60)), false},
        {"partition of 39 bytes", element(device(6, Bytes(39, 0))), false},
        {"partition of 57 bytes", element(device(6, mbrPartition(0, 1, 17))), false},
        {"partition style 2",
         [] {
             Bytes p = mbrPartition(0, 1);
             p[20] = 2;
             return element(device(6, p));
         }(),
         false},
        {"file kind 4", element(device(0, filePayload(nested, path, 4))), false},
        {"file with an empty path", element(device(0, filePayload(nested, empty))), false},
        {"file path without terminator", element(device(0, filePayload(nested, path, 5, false))), false},
        {"file second value below the nested size", element(device(0, filePayload(nested, path, 5, true, -1))), false},
        {"file second value past its size", element(device(0, filePayload(nested, path, 5, true, 200))), false},
        {"file nested device past the end", element(device(0, filePayload(device(6, mbrPartition(0, 1), 0, 40), path))),
         false},
        {"locate without string and second value 0", element(device(8, locatePayload(nested, nullptr, 0))), false},
        {"locate with an empty string and second value 0", element(device(8, locatePayload({}, &empty, 0))), false},
        {"payload longer than it parses",
         element(device(8,
                        [&] {
                            Bytes p = locatePayload({}, &path);
                            p.push_back(0);
                            return p;
                        }())),
         false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BcdDevice bcd(0x11000001, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(bcd.isValid(), c.valid);
        Bytes out = c.bytes;
        EXPECT_EQ(bcd.write(out.data(), out.size()), c.valid);
        EXPECT_EQ(out, c.bytes);
    }
}

TEST(BcdDevice, RetargetsPartitionsDirectlyAndThroughNestedDevices)
{
    const DiskLocation oldMbr = mbr(0x12345678, 1 << 20);
    const DiskLocation newMbr = mbr(0x9abcdef0, 2 << 20);
    const std::u16string path = u"\\sources\\boot.wim";

    // MBR to MBR: the offset and signature bytes alone change.
    {
        Bytes bytes = element(device(6, mbrPartition(1 << 20, 0x12345678)));
        BcdDevice bcd(0x11000001, bytes.data(), bytes.size());
        EXPECT_TRUE(bcd.retarget(oldMbr, newMbr));
        EXPECT_FALSE(bcd.retarget(oldMbr, newMbr));
        ASSERT_TRUE(bcd.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(6, mbrPartition(2 << 20, 0x9abcdef0))));
    }
    // The boot partition becomes an explicit partition; a zero target makes it a boot partition again.
    {
        Bytes bytes = element(device(5, gptPartition(0, 0)));
        BcdDevice bcd(0x11000001, bytes.data(), bytes.size());
        EXPECT_TRUE(bcd.retarget(DiskLocation{}, newMbr));
        EXPECT_FALSE(bcd.retarget(newMbr, DiskLocation{})) << "a device moves once, from its old place";
        ASSERT_TRUE(bcd.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(6, mbrPartition(2 << 20, 0x9abcdef0))));
        BcdDevice moved(0x11000001, bytes.data(), bytes.size());
        EXPECT_TRUE(moved.retarget(newMbr, DiskLocation{}));
        ASSERT_TRUE(moved.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(5, gptPartition(0, 0))));
    }
    // GPT to MBR: the unused bytes of both ids are written as zero.
    {
        Bytes bytes = element(device(2, gptPartition(0x11, 0x22)));
        BcdDevice bcd(0x11000001, bytes.data(), bytes.size());
        EXPECT_FALSE(bcd.retarget(gpt(0x11, 0x33), newMbr));
        EXPECT_TRUE(bcd.retarget(gpt(0x11, 0x22), newMbr));
        ASSERT_TRUE(bcd.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(2, mbrPartition(2 << 20, 0x9abcdef0))));
    }
    // A file device (RAM-disk image) and a locate device move through their nested partition.
    {
        Bytes bytes = element(device(0, filePayload(device(6, mbrPartition(1 << 20, 0x12345678)), path)));
        BcdDevice bcd(0x31000003, bytes.data(), bytes.size());
        EXPECT_TRUE(bcd.retarget(oldMbr, newMbr));
        ASSERT_TRUE(bcd.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(0, filePayload(device(6, mbrPartition(2 << 20, 0x9abcdef0)), path))));
    }
    {
        Bytes bytes = element(device(8, locatePayload(device(6, mbrPartition(1 << 20, 0x12345678)), nullptr)));
        BcdDevice bcd(0x11000001, bytes.data(), bytes.size());
        EXPECT_TRUE(bcd.retarget(oldMbr, newMbr));
        ASSERT_TRUE(bcd.write(bytes.data(), bytes.size()));
        EXPECT_EQ(bytes, element(device(8, locatePayload(device(6, mbrPartition(2 << 20, 0x9abcdef0)), nullptr))));
    }
    {
        const Bytes bytes = element(device(8, locatePayload({}, &path)));
        BcdDevice bcd(0x11000001, bytes.data(), bytes.size());
        ASSERT_TRUE(bcd.isValid());
        EXPECT_FALSE(bcd.retarget(DiskLocation{}, newMbr));
    }
}
