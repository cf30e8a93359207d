// The built program run as a user runs it, over MBR (with logical
// partitions) and GPT disk images made with sfdisk, sgdisk, mkfs.fat, mtools
// and the ntfs-3g tools, proved with fsck.fat, ntfsfix, sfdisk --verify,
// sgdisk -v and sha256 per file and partition.
#pragma once

#include "ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {

inline constexpr std::uint64_t kSector = 512;

enum class Kind { Fat12, Fat16, Fat32, Ntfs, Unknown };

struct File {
    std::string name;
    std::string data;
};

struct Partition {
    Kind kind;
    std::uint64_t start; // sectors
    std::uint64_t sectors;
    std::vector<File> files; // none for Unknown: its bytes are random
};

struct Disk {
    bool gpt;
    std::uint64_t bytes;
    std::string table;                  // sfdisk script
    std::vector<Partition> partitions; // in sfdisk -d order, containers left out
};

// MBR: a FAT16 primary, then an extended container with FAT12, NTFS and an
// unknown type as logical partitions.
Disk mbrDisk();
// GPT: FAT32 and an unknown type.
Disk gptDisk();

std::string randomBytes(std::size_t size, unsigned seed);
void writeFile(const std::filesystem::path& path, const std::string& data);
std::string readFile(const std::filesystem::path& path);
std::string sha256(const std::filesystem::path& path);
// Equal for two files exactly when they hold the same bytes; reads only the
// data of a sparse image (TestSupport::contentDigest).
std::string contentDigest(const std::filesystem::path& path);
bool shellOk(const std::string& command, std::string* output = nullptr);
std::string quoted(const std::filesystem::path& path);
// value into bytes at..at+size-1 of data, lowest byte first.
void putLittleEndian(std::string& data, std::size_t at, std::uint64_t value, std::size_t size);
// Copies sectors of one image file into another (or a new file).
void copySectors(const std::filesystem::path& from, std::uint64_t fromSector, const std::filesystem::path& to,
                 std::uint64_t toSector, std::uint64_t sectors);

class ImagingRun : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path path(const std::string& name) const { return folder_.file(name); }

    // Makes the disk image with its filesystems and files.
    void makeDisk(const std::string& name, const Disk& disk);
    // Makes a disk image of bytes whose MBR table holds one partition of
    // the type (sfdisk's) at start, with the sectors of the partition image
    // part, which goes.
    // disk0.img: a FAT32 partition holding a 40 MiB file and an NTFS one
    // holding a 16 MiB file, 64 MiB each; disk1.img blank; both described.
    // The path of disk0.img.
    std::filesystem::path makeFatAndNtfsDisks();
    void makeOnePartitionDisk(const std::string& name, std::uint64_t bytes, const std::filesystem::path& part,
                              std::uint64_t start, const std::string& type);
    // disk lines in order, numbered from 0, and drive C: on the folder;
    // further lines after them.
    void describe(const std::vector<std::string>& disks, const std::string& more = {}) const;

    // Runs the program with -batch first (without it when batch is false:
    // nobody answers its questions).
    ProgramResult program(const std::vector<std::string>& switches, bool batch = true);
    // The same with another command line in front of -batch (run in the
    // folder, with the machine description): a wrapper and the program's
    // path, or a test program and its own arguments.
    ProgramResult programThrough(const std::vector<std::string>& command, const std::vector<std::string>& switches,
                                 bool batch = true);

    // A command line for programThrough that runs the program on a private
    // tmpfs of that many bytes mounted on folder, with setup run first in
    // the test's folder and "--- left:", the listing of the volume and after
    // run once it has ended; privateVolumeMountable tells whether such a
    // volume can be had here at all.
    static bool privateVolumeMountable(const std::filesystem::path& folder);
    static std::vector<std::string> onPrivateVolume(const std::filesystem::path& folder, std::uint64_t bytes,
                                                    const std::string& setup = ":", const std::string& after = ":");

    // sfdisk -d rows of a disk: start and size, containers left out.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> rows(const std::filesystem::path& disk) const;
    // The sectors of the disk's partition index (of rows) copied into a new
    // file of the folder; empty, with a failure, when there is none.
    std::filesystem::path partitionFile(const std::filesystem::path& disk, std::size_t index,
                                        const std::string& name) const;
    // Checks C:\x.tov and restores it onto disk 2, target.img: its first
    // partition copied into restored.img; empty, with a failure, when a run fails.
    std::filesystem::path checkAndRestoreOntoTarget();
    void expectTableValid(const std::filesystem::path& disk, bool gpt) const;
    // The partition at start on disk holds what source's partition held.
    void expectPartition(const std::filesystem::path& disk, std::uint64_t start, std::uint64_t sectors,
                         const Partition& p, const std::filesystem::path& source);
    // Every partition of the source disk on the destination, in order.
    void expectDisk(const std::filesystem::path& destination, const Disk& disk, const std::filesystem::path& source);
    // Every partition of the source at the same place on the destination,
    // byte for byte (sha256 of each).
    void expectSectorsAsSource(const std::filesystem::path& destination, const std::filesystem::path& source);
    // The files of the folder whose names start with base, but base.tov.
    std::vector<std::string> spans(const std::string& base) const;

    // A run that failed: a non-zero exit code, a message, and the
    // destination disk (numbered from 1) not finger-printed as the target
    // of a finished operation.
    void expectFailed(const ProgramResult& result, const std::string& what, int destinationDisk = 0);

    ProgramFolder folder_;
};

// A run whose source.img is disk_, the MBR disk (mbrDisk).
class MbrSourceRun : public ImagingRun {
protected:
    void SetUp() override;

    // destination.img of the source's size, blank or with the source's
    // table (its partitions blank), and the two described as disks 1 and 2;
    // further lines after them.
    void makeDestination(bool partitioned, const std::string& more = {});

    Disk disk_ = mbrDisk();
};

} // namespace Tovra::Testing
