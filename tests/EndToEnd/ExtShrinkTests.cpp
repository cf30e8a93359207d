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

enum class Kind { Ext2, Ext2DenseInodes, Ext3, Ext4LongRuns };
enum class Operation { Copy, Restore };
enum class Room { SameSize, SmallestAccepted, TooSmall };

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
    case Kind::Ext4LongRuns:
        // Groups of 8192 blocks: debugfs writes runs that cross them.
        return {"ext4", "-t ext4 -b 4096 -g 8192", 256, true};
    }
    return {};
}

struct Case {
    const char* name;
    Kind kind;
    Operation operation;
    Room room;
    bool fits;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ExtShrink : public ImagingRun, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "debugfs", "e2fsck", "dumpe2fs"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        source_ = sourceOf(GetParam().kind);
        makeSource();
    }

    // Files of 6, 9 and 12 MB in nested folders, 60 small ones and one of
    // holes; on ext4 also a file of 100 MiB written by debugfs (runs of more
    // than 8192 blocks) and 5000 preallocated blocks read as zeros.
    void makeSource()
    {
        const std::string script = "set -e; t=" + quoted(path("tree")) +
                                   "; mkdir -p $t/a/b $t/many; head -c 6000000 /dev/urandom > $t/a/six; "
                                   "head -c 9000000 /dev/urandom > $t/a/b/nine; head -c 12000000 /dev/urandom > "
                                   "$t/twelve; i=0; while [ $i -lt 60 ]; do head -c $((i * 997 + 1)) /dev/urandom "
                                   "> $t/many/f$i; i=$((i + 1)); done; "
                                   "dd if=/dev/urandom of=$t/holey bs=4096 count=3 seek=700 status=none; "
                                   "truncate -s 5M $t/holey";
        ASSERT_TRUE(shellOk(script)) << script;
        const fs::path part = folder_.makeImage("part.img", source_.mib * kMiB);
        ASSERT_TRUE(
            shellOk("mke2fs -q -F " + std::string(source_.mkfs) + " -d " + quoted(path("tree")) + " " + quoted(part)));
        std::istringstream names(output("cd " + quoted(path("tree")) + " && find . -type f | sort"));
        for (std::string name; std::getline(names, name);) {
            digests_[name.substr(1)] = sha256(path("tree") / name.substr(2));
            fileBytes_ += fs::file_size(path("tree") / name.substr(2));
        }
        if (source_.longRuns) {
            writeFile(path("long"), randomBytes(100 * kMiB, 7));
            const std::string commands = "write " + path("long").string() +
                                         " long\nwrite /dev/null pre\nfallocate pre 0 4999\nsif pre size 20480000\n";
            ASSERT_TRUE(shellOk("printf '" + commands + "' | debugfs -w -f - " + quoted(part)));
            digests_["/long"] = sha256(path("long"));
            fs::remove(path("long"));
            writeFile(path("zeros"), std::string(20480000, '\0'));
            digests_["/pre"] = sha256(path("zeros"));
            fileBytes_ += 100 * kMiB + 20480000;
            fs::remove(path("zeros"));
            // The longest run debugfs wrote, longer than a group.
            const std::string runs = output("debugfs -R 'stat /long' " + quoted(part) + " 2>/dev/null");
            long long longest = 0;
            for (std::size_t at = runs.find('('); at != std::string::npos; at = runs.find('(', at + 1)) {
                long long first = 0, last = 0;
                if (std::sscanf(runs.c_str() + at, "(%lld-%lld)", &first, &last) == 2)
                    longest = std::max(longest, last - first + 1);
            }
            ASSERT_GT(longest, 8192) << runs;
        }
        const std::string header = output("dumpe2fs -h " + quoted(part) + " 2>/dev/null");
        usedBytes_ = static_cast<std::uint64_t>(fieldOf(header, "Block count:") - fieldOf(header, "Free blocks:")) *
                     static_cast<std::uint64_t>(fieldOf(header, "Block size:"));
        makeOnePartitionDisk("source.img", (source_.mib + 2) * kMiB, part, kStart, "83");
    }

    // A destination disk of mib MiB described as disk 2.
    void makeDestination(std::uint64_t mib)
    {
        fs::remove(path("destination.img"));
        folder_.makeImage("destination.img", mib * kMiB);
        describe({path("source.img").string(), path("destination.img").string()});
    }

    // The copy or restore onto a new destination disk of mib MiB, with
    // the destination's digest before it.
    ProgramResult runOnto(std::uint64_t mib, const std::vector<std::string>& more = {})
    {
        makeDestination(mib);
        before_ = contentDigest(path("destination.img"));
        std::vector<std::string> switches = more;
        switches.push_back(GetParam().operation == Operation::Copy ? "-clone,mode=copy,src=1,dst=2" + size_
                                                                   : "-clone,mode=load,src=C:\\w.tov,dst=2" + size_);
        return program(switches);
    }

    // The new filesystem at the partition's place: its size, e2fsck's
    // verdict and every file's content.
    void expectCopied()
    {
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> found = rows(path("destination.img"));
        ASSERT_EQ(found.size(), 1u);
        const std::string at = path("destination.img").string() + "?offset=" + std::to_string(found[0].first * 512);
        const std::string header = output("dumpe2fs -h " + quoted(fs::path(at)) + " 2>/dev/null");
        const long long blockSize = fieldOf(header, "Block size:");
        ASSERT_GT(blockSize, 0) << header;
        EXPECT_EQ(static_cast<std::uint64_t>(fieldOf(header, "Block count:")),
                  found[0].second * 512 / static_cast<std::uint64_t>(blockSize))
            << header;
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(fs::path(at)), &fsck)) << fsck;
        for (const auto& [name, digest] : digests_)
            EXPECT_EQ(output("debugfs -R " + quoted(fs::path("cat " + name)) + " " + quoted(fs::path(at)) +
                             " 2>/dev/null | sha256sum | cut -d' ' -f1"),
                      digest + "\n")
                << name;
        partitionSectors_ = found[0].second;
    }

    Source source_;
    std::map<std::string, std::string> digests_; // path in the filesystem, sha256
    std::uint64_t fileBytes_ = 0;
    std::uint64_t usedBytes_ = 0;
    std::uint64_t partitionSectors_ = 0;
    std::string size_; // the size keyword of -clone
    std::string before_;
};

TEST_P(ExtShrink, WhatFitsIsCopiedWholeAndWhatCannotIsRefusedBeforeWriting)
{
    const Case& c = GetParam();
    makeDestination(source_.mib + 2);
    if (c.operation == Operation::Restore) {
        const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
    }
    const std::uint64_t dataMiB = fileBytes_ / kMiB;
    ProgramResult result;
    if (c.room == Room::SameSize) {
        result = runOnto(source_.mib + 2);
    } else if (c.room == Room::TooSmall) {
        // Nine tenths of the files' data.
        size_ = ",sze1=" + std::to_string(dataMiB * 9 / 10) + "M";
        result = runOnto(source_.mib + 2, {"-OR"});
    } else {
        // From below what the layout can take up to the first disk it takes.
        const std::uint64_t from = c.operation == Operation::Copy ? usedBytes_ * 10 / 9 / kMiB : dataMiB;
        for (std::uint64_t mib = from; mib <= source_.mib; ++mib) {
            result = runOnto(mib);
            if (result.output.find("Destination drive too small") == std::string::npos)
                break;
        }
    }
    SKIP_WHEN_NOT_IN_BUILD();
    if (c.fits) {
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectCopied();
        if (c.room == Room::SmallestAccepted) {
            EXPECT_LT(partitionSectors_, source_.mib * kMiB / 512);
        }
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(std::string("Linux ") + source_.type + " partition too small"), std::string::npos)
        << result.output;
    EXPECT_EQ(contentDigest(path("destination.img")), before_);
    expectFailed(result, c.name, 2);
}

const Case kCases[] = {
    {"ext2_copy_same_size", Kind::Ext2, Operation::Copy, Room::SameSize, true},
    {"ext2_copy_smallest", Kind::Ext2, Operation::Copy, Room::SmallestAccepted, true},
    {"ext2_copy_too_small", Kind::Ext2, Operation::Copy, Room::TooSmall, false},
    {"ext2_restore_same_size", Kind::Ext2, Operation::Restore, Room::SameSize, true},
    {"ext2_restore_smallest", Kind::Ext2, Operation::Restore, Room::SmallestAccepted, true},
    {"ext2_restore_too_small", Kind::Ext2, Operation::Restore, Room::TooSmall, false},
    // The layout sizes a restore by the files alone: the new inode tables do not fit.
    {"ext2_dense_copy_smallest", Kind::Ext2DenseInodes, Operation::Copy, Room::SmallestAccepted, true},
    {"ext2_dense_restore_smallest", Kind::Ext2DenseInodes, Operation::Restore, Room::SmallestAccepted, false},
    {"ext3_copy_same_size", Kind::Ext3, Operation::Copy, Room::SameSize, true},
    {"ext3_copy_smallest", Kind::Ext3, Operation::Copy, Room::SmallestAccepted, true},
    {"ext3_restore_smallest", Kind::Ext3, Operation::Restore, Room::SmallestAccepted, true},
    {"ext3_restore_too_small", Kind::Ext3, Operation::Restore, Room::TooSmall, false},
    {"ext4_copy_same_size", Kind::Ext4LongRuns, Operation::Copy, Room::SameSize, true},
    {"ext4_copy_smallest", Kind::Ext4LongRuns, Operation::Copy, Room::SmallestAccepted, true},
    {"ext4_copy_too_small", Kind::Ext4LongRuns, Operation::Copy, Room::TooSmall, false},
    {"ext4_restore_same_size", Kind::Ext4LongRuns, Operation::Restore, Room::SameSize, true},
    {"ext4_restore_smallest", Kind::Ext4LongRuns, Operation::Restore, Room::SmallestAccepted, true},
    {"ext4_restore_too_small", Kind::Ext4LongRuns, Operation::Restore, Room::TooSmall, false},
};

INSTANTIATE_TEST_SUITE_P(Rooms, ExtShrink, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
