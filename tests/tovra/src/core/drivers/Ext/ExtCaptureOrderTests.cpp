// A volume written through a loop mount, as a user's is (hashed
// directories, the kernel's allocation), captured with the file data read
// in disk order ahead of the walk, across files and folders: the stream is
// the one a capture reading each file on its own writes, read in few large
// reads that take no block twice, and it restores file for file; a block
// that fails to read fails the capture at the file that holds it, as the
// file-by-file capture does.
#include "ExtStreamSupport.h"

#include "EngineErrorFixture.h"

#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/base/GError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ExtTest {
namespace {

using Tovra::GError;

struct OrderCase {
    const char* name;
    const char* mkfs;
    bool extents; // fallocate's unwritten extents and blocks kept past the size
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.name;
}

// Small files of random sizes in two folders of 1,500 names (hashed past a
// block of names) and in six smaller folders, one batch holding several of
// them, one inside another; files around a block's size and past what one
// file of a batch may be, holes, links and nested folders: written by the
// kernel.
void writeTree(const std::string& root)
{
    std::mt19937 random(7);
    // Slices of one pool of random bytes, each from its own place.
    std::string pool(6u << 20, '\0');
    for (std::size_t i = 0; i + 4 <= pool.size(); i += 4) {
        const std::uint32_t word = random();
        std::memcpy(pool.data() + i, &word, 4);
    }
    const auto bytes = [&](std::size_t n) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, pool.size() - n)(random);
        return pool.substr(at, n);
    };
    for (const char* folder : {"a", "b/c", "m/0", "m/1", "m/2", "m/2/in", "m/3", "m/4"}) {
        run("mkdir -p " + root + "/" + folder);
        const int names = std::string(folder).rfind("m/", 0) == 0 ? 300 : 1500;
        for (int i = 0; i < names; ++i)
            writeText(root + "/" + folder + "/name-" + std::to_string(i * 7919 % 10007),
                      bytes(std::uniform_int_distribution<std::size_t>(1, 9000)(random)));
    }
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{1023}, std::size_t{1024}, std::size_t{4095},
                          std::size_t{4096}, std::size_t{4097}, std::size_t{100000}, std::size_t{5u << 20}})
        writeText(root + "/sized-" + std::to_string(n), bytes(n));
    run("cd " + root + " && ln a/name-0 linked && ln -s a/name-7 short && ln -s " + std::string(300, 'p') + " long");
    run("dd if=/dev/urandom of=" + root +
        "/holey bs=4096 seek=3 count=2 status=none && "
        "dd if=/dev/urandom of=" +
        root +
        "/holey bs=4096 seek=900 count=1 conv=notrunc status=none && "
        "truncate -s 6M " +
        root + "/holey");
}

// A source that fails every read taking in one sector.
class FailingReadsDevice : public LoggedReadsDevice {
public:
    FailingReadsDevice(const std::string& file, std::uint64_t bad) : LoggedReadsDevice(file), bad_(bad) {}
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        if (request.start <= bad_ && bad_ - request.start < request.count)
            throw Tovra::Disk::XDiskError(TOVRA_HERE, std::make_shared<Tovra::Core::ErrorString>("bad sector"));
        return LoggedReadsDevice::handleRead(request);
    }

private:
    std::uint64_t bad_;
};

class ExtCaptureOrder : public Tovra::Testing::EngineErrorFixture, public ::testing::WithParamInterface<OrderCase> {
protected:
    void SetUp() override
    {
        if (!haveExtTools() || run("command -v unshare") != 0)
            GTEST_SKIP() << "no e2fsprogs or unshare";
    }

    // The volume made and filled through a loop mount in a mount namespace of its own.
    bool makeVolume(const OrderCase& c, const std::string& image)
    {
        const std::string tree = folder.file("tree");
        writeTree(tree);
        run("truncate -s 64M " + image);
        if (run(std::string("mke2fs -q -F ") + c.mkfs + " " + image) != 0)
            return false;
        const std::string mnt = folder.file("mnt");
        run("mkdir -p " + mnt);
        std::string fill = "cp -a --sparse=always " + tree + "/. " + mnt + "/";
        if (c.extents)
            fill += " && fallocate -l 300000 " + mnt + "/unwritten && head -c 5000 /dev/urandom > " + mnt +
                    "/kept && fallocate -n -o 0 -l 200000 " + mnt + "/kept";
        return run("unshare -m sh -c 'mount -o loop " + image + " " + mnt + " || exit 99; " + fill +
                   "; code=$?; umount " + mnt + "; exit $code'") == 0;
    }

    TempFolder folder;
};

TEST_P(ExtCaptureOrder, TheStreamIsTheFileByFileOnesReadInFewLargeReadsAndRestoresWhole)
{
    const OrderCase& c = GetParam();
    const std::string source = folder.file("source.img");
    if (!makeVolume(c, source))
        GTEST_SKIP() << "no loop mount can be had here";
    ASSERT_NE(debugfs(source, "htree_dump /a").find("Root node dump"), std::string::npos) << "no hashed folder";
    try {
        const auto capture = [&](std::uint64_t batchBytes, StreamCopy& copy) {
            auto device = std::make_shared<LoggedReadsDevice>(source);
            copy.fileBatchBytes = batchBytes;
            copy.setSourceDevice(device);
            copy.DumpLinuxPartition(0, false);
            return device;
        };
        StreamCopy alone;
        const auto aloneReads = capture(0, alone);
        StreamCopy batched;
        const auto batchedReads = capture(Ext::ExtPartitionCopy::kFileBatchBytes, batched);
        ASSERT_FALSE(batched.stream.empty());
        EXPECT_TRUE(batched.stream == alone.stream) << "the stream differs from the one each file read alone writes";

        // Few reads, none of a sector read before.
        const auto sectorsOf = [](const LoggedReadsDevice& device) {
            std::uint64_t sectors = 0;
            for (const auto& read : device.read)
                sectors += read.second;
            return sectors;
        };
        std::map<std::uint64_t, std::uint64_t> spans;
        for (const auto& [start, count] : batchedReads->read)
            spans[start] = std::max(spans[start], count);
        std::uint64_t twice = 0;
        std::uint64_t reached = 0;
        for (const auto& [start, count] : spans) {
            if (start < reached)
                twice += std::min(reached, start + count) - start;
            reached = std::max(reached, start + count);
        }
        const std::uint64_t files = 4800;
        EXPECT_LT(batchedReads->read.size() * 10, files)
            << batchedReads->read.size() << " reads, each file read alone " << aloneReads->read.size();
        EXPECT_LT(batchedReads->read.size() * 4, aloneReads->read.size());
        EXPECT_LT(twice * 100, sectorsOf(*batchedReads)) << twice << " sectors read again";

        const std::string restored = folder.file("restored.img");
        run("truncate -s 64M " + restored);
        StreamCopy restore;
        restore.stream = batched.stream;
        restore.setDestinationDevice(std::make_shared<ImageDevice>(restored));
        restore.RestoreLinuxPartition((64u << 20) / 512, "", false);
        EXPECT_EQ(run("e2fsck -fn " + restored), 0) << output("e2fsck -fn " + restored);
        expectSameFiles(source, restored, folder);
        EXPECT_EQ(inodeOf(restored, "/linked"), inodeOf(restored, "/a/name-0"));
    } catch (const GError& e) {
        FAIL() << e.getText();
    }
}

// The sectors both lists of reads take, one list's reads from [0, split) and the other's from split on.
std::uint64_t sectorsReadTwice(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& reads, std::size_t split)
{
    std::map<std::uint64_t, std::uint64_t> first;
    for (std::size_t i = 0; i < split; ++i)
        for (std::uint64_t s = reads[i].first; s < reads[i].first + reads[i].second; ++s)
            first[s] = 1;
    std::uint64_t twice = 0;
    for (std::size_t i = split; i < reads.size(); ++i)
        for (std::uint64_t s = reads[i].first; s < reads[i].first + reads[i].second; ++s)
            twice += first.erase(s);
    return twice;
}

TEST_P(ExtCaptureOrder, TheCaptureAfterTheSizingWalkTakesTheInodesAndFoldersItReadAndWritesTheSameStream)
{
    const OrderCase& c = GetParam();
    const std::string source = folder.file("source.img");
    if (!makeVolume(c, source))
        GTEST_SKIP() << "no loop mount can be had here";
    try {
        StreamCopy alone;
        alone.setSourceDevice(std::make_shared<LoggedReadsDevice>(source));
        alone.DumpLinuxPartition(0, false);

        // The sizing walk, then the capture, over one source.
        StreamCopy sized;
        const auto device = std::make_shared<LoggedReadsDevice>(source);
        sized.setSourceDevice(device);
        sized.copyPass = false;
        sized.DumpLinuxPartition(0, false);
        const std::size_t sizingReads = device->read.size();
        ASSERT_GT(sized.sizingTotal, 0u);
        ASSERT_TRUE(sized.stream.empty());
        sized.copyPass = true;
        sized.DumpLinuxPartition(0, false);
        EXPECT_TRUE(sized.stream == alone.stream) << "the stream differs from the one a capture alone writes";

        // The tables and folders the sizing walk read are not read again;
        // the superblock and the group descriptors are.
        std::uint64_t sizingSectors = 0;
        for (std::size_t i = 0; i < sizingReads; ++i)
            sizingSectors += device->read[i].second;
        const std::uint64_t twice = sectorsReadTwice(device->read, sizingReads);
        EXPECT_LT(twice * 10, sizingSectors)
            << twice << " of the sizing walk's " << sizingSectors << " sectors read again";

        // The volume's check before both: the inodes in use it read are read by neither walk.
        StreamCopy checked;
        const auto all = std::make_shared<LoggedReadsDevice>(source);
        checked.setSourceDevice(all);
        std::uint8_t superblock[Ext::Sb::kSize] = {};
        ASSERT_TRUE(Ext::ExtDriverContext::ReadExt2SuperBlock(*all, superblock));
        std::unique_ptr<Ext::WalkHoldings> held = checked.checkHoldings(0, superblock);
        ASSERT_TRUE(held);
        ASSERT_EQ(Ext::untakenInodes(*all, superblock, held.get()), "");
        checked.holdCheckedInodes(0, superblock, Ext::ExtPartitionCopy::descriptorsOf(*all, superblock),
                                  std::move(held));
        const std::size_t checkReads = all->read.size();
        std::uint64_t checkSectors = 0;
        for (std::size_t i = 0; i < checkReads; ++i)
            checkSectors += all->read[i].second;
        checked.copyPass = false;
        checked.DumpLinuxPartition(0, false);
        EXPECT_EQ(checked.sizingTotal, sized.sizingTotal);
        checked.copyPass = true;
        checked.DumpLinuxPartition(0, false);
        EXPECT_TRUE(checked.stream == alone.stream) << "the stream differs from the one a capture alone writes";
        const std::uint64_t again = sectorsReadTwice(all->read, checkReads);
        EXPECT_LT(again * 10, checkSectors) << again << " of the check's " << checkSectors << " sectors read again";

        // A volume whose inodes or blocks were freed after the sizing walk is read as it is now.
        StreamCopy changed;
        changed.setSourceDevice(std::make_shared<LoggedReadsDevice>(source));
        changed.copyPass = false;
        changed.DumpLinuxPartition(0, false);
        run("debugfs -w -R 'rm /m/0/name-0' " + source + " >/dev/null 2>&1");
        const auto after = std::make_shared<LoggedReadsDevice>(source);
        changed.setSourceDevice(after);
        changed.copyPass = true;
        changed.DumpLinuxPartition(0, false);
        StreamCopy fresh;
        fresh.setSourceDevice(std::make_shared<LoggedReadsDevice>(source));
        fresh.DumpLinuxPartition(0, false);
        EXPECT_TRUE(changed.stream == fresh.stream)
            << "the capture took what the sizing walk read of the volume before";
        EXPECT_FALSE(changed.stream == alone.stream);
    } catch (const GError& e) {
        FAIL() << e.getText();
    }
}

class ExtCaptureFailure : public ExtCaptureOrder {};

TEST_F(ExtCaptureFailure, AnInodeTableBlockThatFailsToReadFailsTheCaptureAtTheFileItHolds)
{
    const OrderCase c{"Ext4Blocks4k", "-t ext4 -b 4096", false};
    const std::string source = folder.file("source.img");
    if (!makeVolume(c, source))
        GTEST_SKIP() << "no loop mount can be had here";
    // "Inode N is part of block group G\n\tlocated at block B, offset 0x..."
    const std::string imap = debugfs(source, "imap /m/3/name-7919");
    const std::size_t at = imap.find("located at block ");
    ASSERT_NE(at, std::string::npos) << imap;
    const std::uint64_t block = std::strtoull(imap.c_str() + at + 17, nullptr, 10);
    ASSERT_NE(block, 0u) << imap;
    const auto capture = [&](std::uint64_t batchBytes, bool sizing, StreamCopy& copy) {
        copy.fileBatchBytes = batchBytes;
        copy.setSourceDevice(std::make_shared<FailingReadsDevice>(source, block * 8 + 5));
        std::string error;
        for (const bool pass : {false, true}) {
            if (!pass && !sizing)
                continue;
            copy.copyPass = pass;
            try {
                copy.DumpLinuxPartition(0, false);
            } catch (const GError& e) {
                error = e.getText();
            } catch (const Tovra::Disk::XDiskError& e) {
                std::ostringstream text;
                e.describe(text);
                error = text.str().find("bad sector") != std::string::npos ? std::string("bad sector") : text.str();
            }
            if (!error.empty())
                return std::to_string(pass) + ": " + error;
        }
        return std::string();
    };
    StreamCopy alone;
    const std::string aloneError = capture(0, false, alone);
    ASSERT_FALSE(aloneError.empty()) << "the file-by-file capture read past the bad table block";
    StreamCopy batched;
    EXPECT_EQ(capture(Ext::ExtPartitionCopy::kFileBatchBytes, false, batched), aloneError);
    // The same records up to the file whose inode the block holds.
    EXPECT_TRUE(batched.stream == alone.stream) << batched.stream.size() << " bytes against " << alone.stream.size();
    EXPECT_GT(batched.stream.size(), 100000u);
    // With the sizing walk before it, the walk that meets the block first fails there.
    StreamCopy sized;
    EXPECT_EQ(capture(Ext::ExtPartitionCopy::kFileBatchBytes, true, sized), "0: " + aloneError.substr(3));
    EXPECT_TRUE(sized.stream.empty());
}

TEST_F(ExtCaptureFailure, ABlockThatFailsToReadFailsTheCaptureAtTheFileThatHoldsIt)
{
    // A file amid a small folder, whose batch also holds the folders around it.
    const OrderCase c{"Ext4Blocks4k", "-t ext4 -b 4096", false};
    const std::string source = folder.file("source.img");
    if (!makeVolume(c, source))
        GTEST_SKIP() << "no loop mount can be had here";
    const std::string held = "/m/2/name-7919";
    const std::string bmap = debugfs(source, "bmap " + held + " 0");
    // The last line: the first line names debugfs's version.
    const std::size_t line = bmap.find_last_of('\n', bmap.find_last_not_of("\n "));
    const std::uint64_t block = std::strtoull(bmap.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
    ASSERT_NE(block, 0u) << bmap;
    const auto capture = [&](std::uint64_t batchBytes, StreamCopy& copy) {
        copy.fileBatchBytes = batchBytes;
        copy.setSourceDevice(std::make_shared<FailingReadsDevice>(source, block * 8 + 3));
        try {
            copy.DumpLinuxPartition(0, false);
        } catch (const GError& e) {
            return e.getText();
        } catch (const Tovra::Disk::XDiskError& e) {
            // The failure's own text; the stack it was traced on is the reader's.
            std::ostringstream text;
            e.describe(text);
            return text.str().find("bad sector") != std::string::npos ? std::string("bad sector") : text.str();
        }
        return std::string();
    };
    StreamCopy alone;
    const std::string aloneError = capture(0, alone);
    StreamCopy batched;
    const std::string batchedError = capture(Ext::ExtPartitionCopy::kFileBatchBytes, batched);
    ASSERT_FALSE(aloneError.empty()) << "the file-by-file capture read past the bad sector";
    EXPECT_EQ(batchedError, aloneError);
    // The same records up to the file that holds the block: none of the files read ahead after it.
    EXPECT_TRUE(batched.stream == alone.stream) << batched.stream.size() << " bytes against " << alone.stream.size();
    EXPECT_GT(batched.stream.size(), 1000000u);
}

INSTANTIATE_TEST_SUITE_P(Ext, ExtCaptureOrder,
                         ::testing::Values(OrderCase{"Ext4Blocks4k", "-t ext4 -b 4096", true},
                                           OrderCase{"Ext4Blocks1k", "-t ext4 -b 1024", true},
                                           OrderCase{"Ext3BlockMaps1k", "-t ext3 -b 1024", false}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ExtTest
