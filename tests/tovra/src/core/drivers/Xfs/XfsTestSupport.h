// XFS filesystems for the driver's tests: made by mkfs.xfs from a
// prototype file (no mount), read back with xfs_db, judged by xfs_repair;
// and an XFS volume in memory.
#pragma once

#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra::Testing {

using Bytes = std::vector<std::uint8_t>;

// Holds the whole volume in a vector and throws std::out_of_range for a range that leaves it, so a
// stray access ends the test instead of touching other memory.
class MemoryXfsVolume : public Xfs::XfsVolume {
public:
    MemoryXfsVolume(Bytes bytes, std::uint32_t unit) : bytes_(std::move(bytes)), unit_(unit) {}
    std::uint32_t bytesPerBlock() const override { return unit_; }
    // Rounded down: bytes behind the last whole unit cannot be reached.
    std::uint64_t blockCount() const override { return bytes_.size() / unit_; }
    void read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) override
    {
        check(first, count);
        // The count is widened first, because the product of two 32-bit numbers could overflow.
        std::memcpy(bytes, bytes_.data() + first * unit_, std::size_t{count} * unit_);
        ++reads;
    }
    void write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) override
    {
        check(first, count);
        std::memcpy(bytes_.data() + first * unit_, bytes, std::size_t{count} * unit_);
        ++writes;
    }
    Bytes& bytes() { return bytes_; }
    // Calls that succeeded, not blocks; a call that throws is not counted.
    int reads = 0;
    int writes = 0;

private:
    void check(std::uint64_t first, std::uint32_t count) const
    {
        // Compared by subtraction because first + count could wrap. The first test keeps the
        // subtraction from going below zero: with 8 blocks, first 6 and count 3 fail since 3 > 2.
        if (first > blockCount() || count > blockCount() - first)
            throw std::out_of_range("past the volume");
    }
    Bytes bytes_;
    std::uint32_t unit_;
};

// Gives the command's exit status, or -1 if it could not be started or was ended by a signal. The
// output is for messages and parsing and may be left out.
inline int shell(const std::string& command, std::string* output = nullptr)
{
    std::string text;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    char buffer[4096];
    std::size_t n = 0;
    // Read to the end before pclose, or a command with much output could block on a full pipe.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool haveXfsTools()
{
    // The && makes one missing tool enough for a status other than 0.
    return shell("command -v mkfs.xfs && command -v xfs_db && command -v xfs_repair") == 0;
}

inline Bytes readBytes(const std::filesystem::path& path)
{
    // file_size throws if the file does not exist.
    Bytes bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    // The stream is a temporary, so the file is flushed and closed when this statement ends and a
    // tool can read it at once.
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of its own, removed at the end.
class XfsScratch {
public:
    // Needs a running test, since the folder is named after it. Two of these alive in one test
    // would share a folder, and the second would empty it for the first.
    XfsScratch()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ =
            std::filesystem::temp_directory_path() / ("tovra-xfs-" + std::to_string(::getpid()) + "-" + info->name());
        // Clears what an earlier run with the same process number may have left.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~XfsScratch() { std::filesystem::remove_all(root_); }
    XfsScratch(const XfsScratch&) = delete;
    XfsScratch& operator=(const XfsScratch&) = delete;
    std::filesystem::path path(const std::string& name) const { return root_ / name; }

private:
    std::filesystem::path root_;
};

// A tree of files for the prototype: sizes that leave the free space in
// pieces across the groups, a directory, a hard-to-compress pattern.
inline std::string writeTree(const XfsScratch& scratch)
{
    const std::filesystem::path tree = scratch.path("tree");
    std::filesystem::create_directories(tree);
    // The head of the prototype: the boot file, two counts and the root directory, whose entries
    // follow.
    std::string proto = "/dev/null\n0 0\nd--755 0 0\n";
    // A fixed seed, so each run writes the same files.
    std::uint32_t x = 12345;
    for (int i = 0; i < 40; ++i) {
        // The remainder is taken before the 1000 is added: file 1 has 37888 + 1000 = 38888 bytes,
        // and file 24 wraps to 9312 + 1000 = 10312.
        const std::size_t size = 1000 + static_cast<std::size_t>(i) * 37 * 1024 % 900000;
        Bytes data(size);
        // The sizes are all multiples of 4, so the pattern reaches the last byte.
        for (std::size_t at = 0; at + 4 <= size; at += 4) {
            x = x * 1103515245u + 12345u;
            std::memcpy(data.data() + at, &x, 4);
        }
        const std::string name = "f" + std::to_string(i);
        writeBytes(tree / name, data);
        // The prototype names the source file by path, so the tree must still be there when
        // mkfs.xfs runs.
        proto += name + " ---644 0 0 " + (tree / name).string() + "\n";
        // Files 21 to 39 follow this line and so land in the subdirectory.
        if (i == 20)
            proto += "sub d--755 0 0\n";
    }
    // The first $ closes sub, the second the root directory.
    proto += "$\n$\n";
    const std::filesystem::path file = scratch.path("proto");
    std::ofstream(file) << proto;
    return file.string();
}

// mkfs.xfs with the options over a new file of the size, filled from the tree.
inline std::filesystem::path makeXfs(const XfsScratch& scratch, const std::string& name, std::uint64_t bytes,
                                     const std::string& options)
{
    const std::filesystem::path image = scratch.path(name);
    std::filesystem::remove(image);
    // resize_file needs a file that exists.
    std::ofstream(image).close();
    std::filesystem::resize_file(image, bytes);
    const std::string proto = writeTree(scratch);
    std::string output;
    // Small filesystems are test filesystems to mkfs.xfs only with these set.
    const int rc =
        shell("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f " + options + " -p " + proto + " " + image.string(),
              &output);
    // The failure is recorded but does not stop the test; the path is returned either way.
    if (rc != 0)
        ADD_FAILURE() << "mkfs.xfs " << options << ": " << output;
    return image;
}

// xfs_db's records of the group's by-block-number tree, a single leaf in
// these small filesystems (its free list blocks are not in the tree).
inline std::vector<Xfs::XfsFreeExtent> freeExtents(const std::filesystem::path& image, std::uint32_t group)
{
    const std::string agf = "xfs_db -r -c 'agf " + std::to_string(group) + "' ";
    std::string output;
    EXPECT_EQ(shell(agf + "-c 'p bnolevel' " + image.string(), &output), 0) << output;
    // Level 1 means that the root is itself a leaf, so its records are the whole list. A taller
    // tree would need a walk this function does not do.
    EXPECT_NE(output.find("bnolevel = 1"), std::string::npos) << output;
    EXPECT_EQ(shell(agf + "-c 'addr bnoroot' -c 'p recs' " + image.string(), &output), 0) << output;
    std::vector<Xfs::XfsFreeExtent> extents;
    // Each record is printed like 1:[12,34], which gives start 12 and count 34. Text that does not
    // parse as two numbers is passed over.
    for (std::size_t at = output.find(":["); at != std::string::npos; at = output.find(":[", at + 1)) {
        Xfs::XfsFreeExtent extent;
        if (std::sscanf(output.c_str() + at, ":[%u,%u]", &extent.start, &extent.count) == 2)
            extents.push_back(extent);
    }
    return extents;
}

// A superblock field as xfs_db prints it.
inline std::uint64_t superBlockField(const std::filesystem::path& image, const std::string& field)
{
    std::string output;
    EXPECT_EQ(shell("xfs_db -r -c 'sb 0' -c 'p " + field + "' " + image.string(), &output), 0) << output;
    const std::size_t at = output.find('=');
    // Base 0 accepts decimal as well as 0x numbers. Output without an equals sign gives 0.
    return at == std::string::npos ? 0 : std::strtoull(output.c_str() + at + 1, nullptr, 0);
}

// With -n xfs_repair checks and changes nothing. A tool that cannot be run also gives false.
inline bool repairClean(const std::filesystem::path& image, std::string* output)
{
    return shell("xfs_repair -n -f " + image.string(), output) == 0;
}

} // namespace Tovra::Testing
