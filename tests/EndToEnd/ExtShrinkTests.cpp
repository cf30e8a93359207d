// ext2, ext3 and ext4 partitions (one with runs longer than a block group
// written by debugfs, and a preallocated file) copied disk to disk and restored from
// an image onto a disk of the source's size, onto the smallest disk the
// layout accepts, and onto a partition given too small with -OR: what fits
// is a new filesystem e2fsck passes with every file's content (debugfs
// cat); what cannot fit is refused before anything is written, the
// destination's bytes as they were.
#include "ExtTools.h"
#include "ImagingRun.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1u << 20;
constexpr std::uint64_t kStart = 2048;

enum class Kind { Ext2, Ext2DenseInodes, Ext3, Ext4, Ext4LongRuns };
enum class Operation { Copy, Restore };
enum class Room { SameSize, SmallestAccepted, TooSmall };

void PrintTo(Operation operation, std::ostream* out)
{
    *out << (operation == Operation::Copy ? "copy" : "restore");
}

struct Source {
    const char* type; // the type text of the messages
    const char* mkfs;
    std::uint64_t mib; // partition size
    bool longRuns;
};

Source sourceOf(Kind kind)
{
    switch (kind) {
    case Kind::Ext2:
        return {"ext2", "-t ext2 -b 1024", 48, false};
    case Kind::Ext2DenseInodes:
        // An inode for every KiB: a quarter of the filesystem is inode tables.
        return {"ext2", "-t ext2 -b 1024 -i 1024 -I 256", 48, false};
    case Kind::Ext3:
        return {"ext3", "-t ext3 -b 4096", 64, false};
    case Kind::Ext4:
        return {"ext4", "-t ext4 -b 4096", 64, false};
    case Kind::Ext4LongRuns:
        // Groups of 8192 blocks: debugfs writes runs that cross them.
        return {"ext4", "-t ext4 -b 4096 -g 8192", 256, true};
    }
    return {};
}

enum class Expect { Fits, Refused, FitsOrRefused };

struct Case {
    const char* name;
    Kind kind;
    Operation operation;
    Room room;
    Expect expect;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// An ext partition image made by the tools, and what its source holds.
struct ExtPart {
    Source source;
    std::filesystem::path image;
    std::map<std::string, std::string> digests; // path in the filesystem, sha256
    std::uint64_t fileBytes = 0;
    std::uint64_t usedBytes = 0;
};

class ExtShrinkRun : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "debugfs", "e2fsck", "dumpe2fs"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // A partition image of the kind named name.img: files of 6, 9 and 12 MB
    // in nested folders, 60 small ones and one of holes; with long runs also
    // a file of 100 MiB written by debugfs (runs of more than 8192 blocks)
    // and 5000 preallocated blocks read as zeros.
    ExtPart makePartition(Kind kind, const std::string& name)
    {
        ExtPart part;
        part.source = sourceOf(kind);
        const fs::path tree = path(name + "-tree");
        const std::string script = "set -e; t=" + quoted(tree) +
                                   "; mkdir -p $t/a/b $t/many; head -c 6000000 /dev/urandom > $t/a/six; "
                                   "head -c 9000000 /dev/urandom > $t/a/b/nine; head -c 12000000 /dev/urandom > "
                                   "$t/twelve; i=0; while [ $i -lt 60 ]; do head -c $((i * 997 + 1)) /dev/urandom "
                                   "> $t/many/f$i; i=$((i + 1)); done; "
                                   "dd if=/dev/urandom of=$t/holey bs=4096 count=3 seek=700 status=none; "
                                   "truncate -s 5M $t/holey";
        EXPECT_TRUE(shellOk(script)) << script;
        part.image = folder_.makeImage(name + ".img", part.source.mib * kMiB);
        EXPECT_TRUE(shellOk("mke2fs -q -F " + std::string(part.source.mkfs) + " -d " + quoted(tree) + " " +
                            quoted(part.image)));
        std::istringstream names(output("cd " + quoted(tree) + " && find . -type f | sort"));
        for (std::string file; std::getline(names, file);) {
            part.digests[file.substr(1)] = sha256(tree / file.substr(2));
            part.fileBytes += fs::file_size(tree / file.substr(2));
        }
        fs::remove_all(tree);
        if (part.source.longRuns) {
            writeFile(path("long"), randomBytes(100 * kMiB, 7));
            const std::string commands = "write " + path("long").string() +
                                         " long\nwrite /dev/null pre\nfallocate pre 0 4999\nsif pre size 20480000\n";
            EXPECT_TRUE(shellOk("printf '" + commands + "' | debugfs -w -f - " + quoted(part.image)));
            part.digests["/long"] = sha256(path("long"));
            fs::remove(path("long"));
            writeFile(path("zeros"), std::string(20480000, '\0'));
            part.digests["/pre"] = sha256(path("zeros"));
            part.fileBytes += 100 * kMiB + 20480000;
            fs::remove(path("zeros"));
            // The longest run debugfs wrote, longer than a group.
            const std::string runs = output("debugfs -R 'stat /long' " + quoted(part.image) + " 2>/dev/null");
            long long longest = 0;
            for (std::size_t at = runs.find('('); at != std::string::npos; at = runs.find('(', at + 1)) {
                long long first = 0, last = 0;
                if (std::sscanf(runs.c_str() + at, "(%lld-%lld)", &first, &last) == 2)
                    longest = std::max(longest, last - first + 1);
            }
            EXPECT_GT(longest, 8192) << runs;
        }
        const std::string header = output("dumpe2fs -h " + quoted(part.image) + " 2>/dev/null");
        part.usedBytes = static_cast<std::uint64_t>(fieldOf(header, "Block count:") - fieldOf(header, "Free blocks:")) *
                         static_cast<std::uint64_t>(fieldOf(header, "Block size:"));
        return part;
    }

    // A destination disk of mib MiB described as disk 2.
    void makeDestination(std::uint64_t mib)
    {
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", mib * kMiB);
        describe({path("source.img").string(), path("destination.img").string()});
    }

    // The copy or restore (of w.tov) onto a new destination disk of mib
    // MiB, with the destination's digest before it; size: the size keywords.
    ProgramResult runOnto(Operation operation, std::uint64_t mib, const std::string& size = {},
                          const std::vector<std::string>& more = {})
    {
        makeDestination(mib);
        before_ = contentDigest(path("destination.img"));
        std::vector<std::string> switches = more;
        switches.push_back(operation == Operation::Copy ? "-clone,mode=copy,src=1,dst=2" + size
                                                        : "-clone,mode=load,src=C:\\w.tov,dst=2" + size);
        return program(switches);
    }

    // The copy or restore onto the smallest disk the layout takes, from
    // below what it can take upwards.
    ProgramResult runOntoSmallest(Operation operation, std::uint64_t fromMiB, std::uint64_t toMiB)
    {
        ProgramResult result;
        for (std::uint64_t mib = fromMiB; mib <= toMiB; ++mib) {
            result = runOnto(operation, mib);
            if (result.output.find("Destination drive too small") == std::string::npos)
                break;
        }
        return result;
    }

    // The new filesystem at the place of the destination's partition row:
    // its size, e2fsck's verdict and every file's content; its sectors.
    std::uint64_t expectCopied(std::size_t row, const ExtPart& part)
    {
        SCOPED_TRACE("partition row " + std::to_string(row));
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> found = rows(path("destination.img"));
        if (row >= found.size()) {
            ADD_FAILURE() << "no partition row " << row;
            return 0;
        }
        const std::string at = path("destination.img").string() + "?offset=" + std::to_string(found[row].first * 512);
        const std::string header = output("dumpe2fs -h " + quoted(fs::path(at)) + " 2>/dev/null");
        const long long blockSize = fieldOf(header, "Block size:");
        if (blockSize <= 0) {
            ADD_FAILURE() << header;
            return 0;
        }
        EXPECT_EQ(static_cast<std::uint64_t>(fieldOf(header, "Block count:")),
                  found[row].second * 512 / static_cast<std::uint64_t>(blockSize))
            << header;
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(fs::path(at)), &fsck)) << fsck;
        for (const auto& [name, digest] : part.digests)
            EXPECT_EQ(output("debugfs -R " + quoted(fs::path("cat " + name)) + " " + quoted(fs::path(at)) +
                             " 2>/dev/null | sha256sum | cut -d' ' -f1"),
                      digest + "\n")
                << name;
        return found[row].second;
    }

    // A refused run: exit code 1, the message naming the type text and
    // the destination's bytes as they were.
    void expectRefused(const ProgramResult& result, const char* type, const std::string& what)
    {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(std::string("Linux ") + type + " partition too small"), std::string::npos)
            << result.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before_);
        expectFailed(result, what, 2);
    }

    void capture()
    {
        const ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
    }

    std::string before_;
};

class ExtShrink : public ExtShrinkRun, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ExtShrinkRun::SetUp();
        if (IsSkipped())
            return;
        part_ = makePartition(GetParam().kind, "part");
        makeOnePartitionDisk("source.img", (part_.source.mib + 2) * kMiB, part_.image, kStart, "83");
    }

    ExtPart part_;
};

TEST_P(ExtShrink, WhatFitsIsCopiedWholeAndWhatCannotIsRefusedBeforeWriting)
{
    const Case& c = GetParam();
    const std::uint64_t sourceMiB = part_.source.mib + 2;
    makeDestination(sourceMiB);
    if (c.operation == Operation::Restore) {
        capture();
        if (HasFatalFailure())
            return;
    }
    const std::uint64_t dataMiB = part_.fileBytes / kMiB;
    ProgramResult result;
    if (c.room == Room::SameSize) {
        result = runOnto(c.operation, sourceMiB);
    } else if (c.room == Room::TooSmall) {
        // Nine tenths of the files' data.
        result = runOnto(c.operation, sourceMiB, ",sze1=" + std::to_string(dataMiB * 9 / 10) + "M", {"-OR"});
    } else {
        // A copy's layout counts the used blocks, a restore's the files.
        result = runOntoSmallest(c.operation,
                                 c.operation == Operation::Copy ? part_.usedBytes * 10 / 9 / kMiB : dataMiB, sourceMiB);
    }
    if (c.expect == Expect::Refused || (c.expect == Expect::FitsOrRefused && result.exitCode != 0)) {
        expectRefused(result, part_.source.type, c.name);
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::uint64_t sectors = expectCopied(0, part_);
    if (c.room == Room::SmallestAccepted) {
        EXPECT_LT(sectors, part_.source.mib * kMiB / 512);
    }
}

const Case kCases[] = {
    {"ext2_copy_same_size", Kind::Ext2, Operation::Copy, Room::SameSize, Expect::Fits},
    {"ext2_copy_smallest", Kind::Ext2, Operation::Copy, Room::SmallestAccepted, Expect::Fits},
    {"ext2_copy_too_small", Kind::Ext2, Operation::Copy, Room::TooSmall, Expect::Refused},
    {"ext2_restore_same_size", Kind::Ext2, Operation::Restore, Room::SameSize, Expect::Fits},
    {"ext2_restore_smallest", Kind::Ext2, Operation::Restore, Room::SmallestAccepted, Expect::Fits},
    {"ext2_restore_too_small", Kind::Ext2, Operation::Restore, Room::TooSmall, Expect::Refused},
    // A restore's layout counts the files alone, less than the new inode
    // tables need besides: copied whole or refused before writing.
    {"ext2_dense_copy_smallest", Kind::Ext2DenseInodes, Operation::Copy, Room::SmallestAccepted, Expect::Fits},
    {"ext2_dense_restore_smallest", Kind::Ext2DenseInodes, Operation::Restore, Room::SmallestAccepted,
     Expect::FitsOrRefused},
    {"ext3_copy_same_size", Kind::Ext3, Operation::Copy, Room::SameSize, Expect::Fits},
    {"ext3_copy_smallest", Kind::Ext3, Operation::Copy, Room::SmallestAccepted, Expect::Fits},
    {"ext3_restore_smallest", Kind::Ext3, Operation::Restore, Room::SmallestAccepted, Expect::Fits},
    {"ext3_restore_too_small", Kind::Ext3, Operation::Restore, Room::TooSmall, Expect::Refused},
    {"ext4_copy_same_size", Kind::Ext4LongRuns, Operation::Copy, Room::SameSize, Expect::Fits},
    {"ext4_copy_smallest", Kind::Ext4LongRuns, Operation::Copy, Room::SmallestAccepted, Expect::Fits},
    {"ext4_copy_too_small", Kind::Ext4LongRuns, Operation::Copy, Room::TooSmall, Expect::Refused},
    {"ext4_restore_same_size", Kind::Ext4LongRuns, Operation::Restore, Room::SameSize, Expect::Fits},
    {"ext4_restore_smallest", Kind::Ext4LongRuns, Operation::Restore, Room::SmallestAccepted, Expect::Fits},
    {"ext4_restore_too_small", Kind::Ext4LongRuns, Operation::Restore, Room::TooSmall, Expect::Refused},
};

INSTANTIATE_TEST_SUITE_P(Rooms, ExtShrink, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Where the partitions meet: ext2, ext3 and ext4 with long runs as primary
// partitions, swap and ext4 as logical ones, copied or restored whole.
class ExtShrinkDisk : public ExtShrinkRun, public ::testing::WithParamInterface<Operation> {
protected:
    void SetUp() override
    {
        ExtShrinkRun::SetUp();
        if (IsSkipped())
            return;
        parts_.push_back(makePartition(Kind::Ext2, "p1"));
        parts_.push_back(makePartition(Kind::Ext3, "p2"));
        parts_.push_back(makePartition(Kind::Ext4LongRuns, "p3"));
        parts_.push_back(makePartition(Kind::Ext4, "p6"));
        std::string table = "label: dos\n";
        std::uint64_t start = kStart;
        std::vector<std::uint64_t> starts;
        for (std::size_t i = 0; i < 3; ++i) {
            table += "start=" + std::to_string(start) + ", size=" + std::to_string(parts_[i].source.mib * 2048) +
                     ", type=83\n";
            starts.push_back(start);
            start += parts_[i].source.mib * 2048;
        }
        const std::uint64_t swapStart = start + 2048;
        const std::uint64_t lastStart = swapStart + kSwapSectors + 2048;
        table += "start=" + std::to_string(start) + ", type=5\nstart=" + std::to_string(swapStart) +
                 ", size=" + std::to_string(kSwapSectors) + ", type=82\nstart=" + std::to_string(lastStart) +
                 ", size=" + std::to_string(parts_[3].source.mib * 2048) + ", type=83\n";
        starts.push_back(lastStart);
        sourceMiB_ = (lastStart + parts_[3].source.mib * 2048) / 2048 + 1;
        const fs::path disk = folder_.makeImage("source.img", sourceMiB_ * kMiB);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0) << table;
        for (std::size_t i = 0; i < parts_.size(); ++i) {
            copySectors(parts_[i].image, 0, disk, starts[i], parts_[i].source.mib * 2048);
            fs::remove(parts_[i].image);
        }
        const fs::path swap = folder_.makeImage("swap.img", kSwapSectors * 512);
        ASSERT_TRUE(shellOk("mkswap -L lswap " + quoted(swap) + " >/dev/null"));
        copySectors(swap, 0, disk, swapStart, kSwapSectors);
        fs::remove(swap);
    }

    static constexpr std::uint64_t kSwapSectors = 16384;
    std::vector<ExtPart> parts_; // p1, p2, p3 and p6
    std::uint64_t sourceMiB_ = 0;
};

TEST_P(ExtShrinkDisk, EveryPartitionFitsTheSmallestDiskAndOneTooSmallIsRefusedBeforeTheFirst)
{
    const Operation operation = GetParam();
    makeDestination(sourceMiB_);
    if (operation == Operation::Restore) {
        capture();
        if (HasFatalFailure())
            return;
    }
    // The third partition given nine tenths of its files: nothing is
    // written, not even the two before it.
    ProgramResult result =
        runOnto(operation, sourceMiB_, ",sze3=" + std::to_string(parts_[2].fileBytes / kMiB * 9 / 10) + "M", {"-OR"});
    expectRefused(result, "ext4", "the third partition too small");

    std::uint64_t from = 0;
    for (const ExtPart& part : parts_)
        from += (operation == Operation::Copy ? part.usedBytes * 10 / 9 : part.fileBytes) / kMiB;
    result = runOntoSmallest(operation, from, sourceMiB_);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> found = rows(path("destination.img"));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_LT(found[4].first + found[4].second, sourceMiB_ * 2048);
    const std::size_t rowOf[] = {0, 1, 2, 4};
    for (std::size_t i = 0; i < parts_.size(); ++i)
        expectCopied(rowOf[i], parts_[i]);
    const std::string probe =
        output("blkid -p -o export -O " + std::to_string(found[3].first * 512) + " " + quoted(path("destination.img")));
    EXPECT_NE(probe.find("TYPE=swap"), std::string::npos) << probe;
}

INSTANTIATE_TEST_SUITE_P(Operations, ExtShrinkDisk, ::testing::Values(Operation::Copy, Operation::Restore),
                         [](const ::testing::TestParamInfo<Operation>& info) {
                             return std::string(info.param == Operation::Copy ? "copy" : "restore");
                         });

} // namespace
} // namespace Tovra::Testing
