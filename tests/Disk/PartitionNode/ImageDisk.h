// Disk image files as drives for the partition-graph tests: a file-backed
// virtual disk, the drive and whole-disk device over it, and the real
// partitioning tools run on the same file.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/VirtualDisk/VirtualDisk.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace GraphTest {

namespace Disk = Tovra::Disk;

// Sectors of a file; geometry 255 heads, 63 sectors per track.
class ImageTestDisk : public Disk::VirtualDisk {
public:
    ImageTestDisk(const std::filesystem::path& file, std::uint64_t bytesPerSector)
        : mFile(file), mBytesPerSector(bytesPerSector)
    {
        path = file.string();
        mSectors = std::filesystem::file_size(file) / bytesPerSector;
    }

    Disk::XVirtualDiskErrorRef open(const std::string&, std::int32_t, const std::string*) override { return {}; }
    Disk::XVirtualDiskErrorRef close() override { return {}; }
    std::int32_t getVirtualDiskType() const override { return kMemory; }
    Disk::XVirtualDiskErrorRef readDevice(std::uint64_t first, std::uint64_t count, void* buffer) override
    {
        std::ifstream in(mFile, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(first * mBytesPerSector));
        in.read(static_cast<char*>(buffer), static_cast<std::streamsize>(count * mBytesPerSector));
        ++reads;
        return {};
    }
    Disk::XVirtualDiskErrorRef writeDevice(std::uint64_t first, std::uint64_t count, const void* buffer) override
    {
        std::fstream out(mFile, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(static_cast<std::streamoff>(first * mBytesPerSector));
        out.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count * mBytesPerSector));
        ++writes;
        return {};
    }
    std::uint64_t getTotalSectors() const override { return mSectors; }
    std::uint64_t getPreferredBlockCount() const override { return 256; }
    std::uint64_t getBytesPerSector() const override { return mBytesPerSector; }
    std::uint64_t getCylinders() const override { return mSectors / (255 * 63) + 1; }
    std::uint64_t getHeads() const override { return 255; }
    std::uint64_t getSectorsPerTrack() const override { return 63; }
    std::uint64_t getMaximumBlockCount() const override { return 256; }
    std::string describe() const override { return "Test image"; }

    int reads = 0;
    int writes = 0;

private:
    std::filesystem::path mFile;
    std::uint64_t mBytesPerSector;
    std::uint64_t mSectors = 0;
};

// A temporary folder of image files, removed with the fixture.
class ImageFolder {
public:
    ImageFolder()
    {
        char pattern[] = "/tmp/tovra-partgraph-XXXXXX";
        mPath = ::mkdtemp(pattern);
    }
    ~ImageFolder() { std::filesystem::remove_all(mPath); }

    const std::filesystem::path& path() const { return mPath; }

    // A zero-filled image of the given size.
    std::filesystem::path image(const std::string& name, std::uint64_t bytes) const
    {
        const std::filesystem::path file = mPath / name;
        std::ofstream(file, std::ios::binary).close();
        std::filesystem::resize_file(file, bytes);
        return file;
    }

private:
    std::filesystem::path mPath;
};

// Runs a command line; its standard output, and the exit code in code.
inline std::string run(const std::string& command, int* code = nullptr)
{
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        if (code != nullptr) {
            *code = -1;
        }
        return output;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    if (code != nullptr) {
        *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return output;
}

// A script through sfdisk onto the image; fails the test when sfdisk does.
inline void sfdisk(const std::filesystem::path& image, const std::string& script)
{
    int code = 0;
    const std::string out = run("printf '" + script + "' | sfdisk -q --no-reread '" + image.string() + "'", &code);
    ASSERT_EQ(code, 0) << out;
}

inline std::string sgdisk(const std::filesystem::path& image, const std::string& arguments, int* code = nullptr)
{
    return run("sgdisk " + arguments + " '" + image.string() + "'", code);
}

// The drive of an image file.
inline Disk::DiskDriveRef imageDrive(const std::filesystem::path& image, std::uint64_t bytesPerSector = 512,
                                     std::int32_t userInterfaceId = 0)
{
    return std::make_shared<Disk::DiskDriveVirtual>(std::make_unique<ImageTestDisk>(image, bytesPerSector),
                                                    userInterfaceId, std::string("Test disk"), std::string("SN1"));
}

// The whole-disk device of an image file.
inline Disk::BlockDeviceRef openImage(const std::filesystem::path& image, std::uint64_t bytesPerSector = 512,
                                      std::int32_t userInterfaceId = 0)
{
    return std::make_shared<Disk::BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(),
                                                   imageDrive(image, bytesPerSector, userInterfaceId));
}

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    return bytes;
}

} // namespace GraphTest
