// A filesystem kind of the tests: volumes whose first bytes are "TESTFS"
// (read-write) or "TESTRO" (whose promotion fails) are recognised, mounted
// and formatted by it. Its builder comes before the program's builders.
#pragma once

#include "FilesystemTestDoubles.h"

#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/TypeBuilder/FilesystemTypeBuilder.h"

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace FilesystemTest {

struct TestEngineLog {
    std::vector<std::string> lines;
    static TestEngineLog& get()
    {
        static TestEngineLog log;
        return log;
    }
};

class TestFilesystem : public Fs::FileBasedFilesystem {
public:
    TestFilesystem(Fs::VolumeRef volume, std::int32_t mountType, std::int32_t forceType, bool promotable)
        : volume_(std::move(volume)), mountType_(mountType), forceType_(forceType), promotable_(promotable)
    {
    }
    Fs::DirectoryEntryRef getRootDirectory() override { return {}; }
    std::u16string getVolumeName() override { return label; }
    void setChkdskBit(Fs::FilesystemStatus& status) override { status.set(0); }
    std::ostream& diagnosticDisplay(std::ostream& out) override { return out << "test filesystem\n"; }
    void promoteReadOnlyToReadWrite(Fs::FilesystemStatus& status) override
    {
        if (!promotable_) {
            status.set(Fs::FilesystemStatus::fsFilesystemNotWriteable);
            return;
        }
        mountType_ = Fs::mountReadWrite;
        status.set(0);
    }
    std::int32_t getMountType() override { return mountType_; }
    std::int32_t getForceType() override { return forceType_; }
    bool checkConsistency(Fs::FilesystemStatus& status) override
    {
        status.set(0);
        return true;
    }
    bool isCaseSensitive() override { return false; }
    bool supportsLongFileNames() override { return true; }
    std::int64_t getMaximumFileSize() override { return 0; }
    std::int64_t getTotalBytes(Fs::FilesystemStatus& status) override { return 0; }
    std::int64_t getFreeBytes(Fs::FilesystemStatus& status) override { return 0; }
    Fs::ResizeLimits getResizeLimits() override { return {}; }
    std::uint64_t getClusterBaseInSectors() override { return 0; }
    std::uint64_t getClusterSize() override { return 512; }
    std::uint64_t getTotalDataClusters() override { return 0; }
    void reserveClusterExtent(std::int64_t, std::int64_t) override {}
    void unreserveClusterExtent(std::int64_t, std::int64_t) override {}
    const Fs::VolumeRef& getVolume() override { return volume_; }
    Fs::FilesystemFormatType getFilesystemFormat() override { return Fs::fsfXfs; }
    void flush() override {}
    void close() override { TestEngineLog::get().lines.push_back("close"); }
    void doSetVolumeName(Fs::FilesystemStatus& status, const std::u16string& newLabel) override
    {
        if (mountType_ != Fs::mountReadWrite) {
            status.set(Fs::FilesystemStatus::fsFilesystemNotWriteable);
            return;
        }
        label = newLabel;
        status.set(0);
    }

    std::u16string label = u"test";

private:
    Fs::VolumeRef volume_;
    std::int32_t mountType_;
    std::int32_t forceType_;
    bool promotable_;
};

// Bytes of a volume read through its block device; false when the range
// does not lie within the device.
inline bool readVolumeBytes(const Fs::VolumeRef& volume, std::uint64_t offset, std::size_t length,
                            std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    if (!device || length == 0 || device->getBytesPerBlock() == 0)
        return false;
    const std::uint64_t blockSize = device->getBytesPerBlock();
    const std::uint64_t first = offset / blockSize;
    const std::uint64_t last = (offset + length - 1) / blockSize;
    if (last >= device->getBlockCount())
        return false;
    std::vector<std::uint8_t> blocks(static_cast<std::size_t>((last - first + 1) * blockSize));
    device->read(first, last - first + 1, blocks.data());
    const auto from = blocks.begin() + static_cast<std::ptrdiff_t>(offset - first * blockSize);
    bytes.assign(from, from + static_cast<std::ptrdiff_t>(length));
    return true;
}

inline std::string firstBytes(const Fs::VolumeRef& volume)
{
    std::vector<std::uint8_t> bytes;
    return readVolumeBytes(volume, 0, 6, bytes) ? std::string(bytes.begin(), bytes.end()) : std::string();
}

class TestRecogniseFacet : public Fs::FilesystemRecogniseFacet {
public:
    Fs::FilesystemInfoRef recognise(const Fs::VolumeRef& volume) override
    {
        const std::string magic = firstBytes(volume);
        if (magic != "TESTFS" && magic != "TESTRO") {
            return {};
        }
        auto info = std::make_shared<Fs::FilesystemInfo>();
        info->formatType = Fs::fsfXfs;
        info->volumeName = u"test";
        return info;
    }
};

class TestMountFacet : public Fs::FilesystemMountFacet {
public:
    Fs::FileBasedFilesystemRef mount(Fs::FilesystemStatus& status, const Fs::VolumeRef& volume,
                                     const Fs::FilesystemInfoRef& info, std::int32_t mountType,
                                     std::int32_t forceType) override
    {
        auto& device = static_cast<ImageDevice&>(*volume->getBlockDevice());
        TestEngineLog::get().lines.push_back("mount locked=" + std::to_string(device.locked)
                                             + " type=" + std::to_string(mountType)
                                             + " force=" + std::to_string(forceType));
        if (info == nullptr || device.locked == 0) {
            status.set(Fs::FilesystemStatus::fsInUse);
            return {};
        }
        status.set(0);
        return std::make_shared<TestFilesystem>(volume, mountType, forceType, firstBytes(volume) == "TESTFS");
    }
};

class TestFormatFacet : public Fs::FilesystemFormatFacet {
public:
    // The boot code it asks for, and what it was given.
    static std::size_t& bootCodeLength()
    {
        static std::size_t length = 0;
        return length;
    }
    std::size_t getSupportedFormatCount() override { return 1; }
    Fs::FilesystemFormatType getSupportedFormat(std::size_t) override { return Fs::fsfXfs; }
    std::size_t getBootCodeLength() override { return bootCodeLength(); }
    bool format(Fs::FilesystemStatus& status, const Fs::VolumeRef& volume, Fs::FilesystemFormatType,
                const std::u16string&, std::uint64_t, const std::uint8_t* bootCode, std::size_t bootCodeLength,
                const std::uint8_t* extra, std::size_t extraLength, std::int32_t& partitionFormat) override
    {
        auto& device = static_cast<ImageDevice&>(*volume->getBlockDevice());
        TestEngineLog::get().lines.push_back("format locked=" + std::to_string(device.locked));
        if (bootCode != nullptr || bootCodeLength != 0) {
            TestEngineLog::get().lines.push_back("boot code " + std::to_string(bootCodeLength) + " first "
                                                 + std::to_string(bootCode[0]) + " extra "
                                                 + std::to_string(extraLength)
                                                 + (extra != nullptr ? " at " + std::to_string(extra - bootCode) : ""));
        }
        std::vector<std::uint8_t> block(device.getBytesPerBlock(), 0);
        std::memcpy(block.data(), "TESTFS", 6);
        device.write(0, 1, block.data());
        partitionFormat = 7;
        status.set(0);
        return true;
    }
    bool checkFormatPossible(Fs::FilesystemStatus& status, const Fs::VolumeRef&, Fs::FilesystemFormatType,
                             std::uint64_t, std::uint64_t& unused) override
    {
        unused = 0;
        status.set(0);
        return true;
    }
};

class TestTypeBuilder : public Fs::FilesystemTypeBuilder {
public:
    TestTypeBuilder() : FilesystemTypeBuilder(5) {}
    Fs::FilesystemType build() const override
    {
        Fs::FilesystemType type;
        type.addFormatType(Fs::fsfXfs);
        type.addFacet(new TestRecogniseFacet, Fs::FilesystemType::facetTypeId<Fs::FilesystemRecogniseFacet>());
        type.addFacet(new TestMountFacet, Fs::FilesystemType::facetTypeId<Fs::FilesystemMountFacet>());
        type.addFacet(new TestFormatFacet, Fs::FilesystemType::facetTypeId<Fs::FilesystemFormatFacet>());
        return type;
    }
};

// Records the filesystem events it sees.
class RecordingObserver : public Fs::FilesystemEventManagerObserver {
public:
    void preFilesystemMount(const Fs::VolumeRef&) override { lines.push_back("preMount"); }
    void postFilesystemMount(const Fs::VolumeRef&, const Fs::FileBasedFilesystemRef& filesystem) override
    {
        lines.push_back(filesystem ? "postMount" : "postMount none");
    }
    void preFilesystemUnmount(const Fs::VolumeRef&, const Fs::FileBasedFilesystemRef&) override
    {
        lines.push_back("preUnmount");
        TestEngineLog::get().lines.push_back("preUnmount");
    }
    void preVolumeDelete(const Fs::VolumeRef&) override { lines.push_back("preDelete"); }
    void preFilesystemFormat(const Fs::VolumeRef&) override { lines.push_back("preFormat"); }
    void postFilesystemFormat(const Fs::VolumeRef&) override { lines.push_back("postFormat"); }
    void postVolumeNameChange(const Fs::VolumeRef&) override { lines.push_back("nameChange"); }
    std::vector<std::string> lines;
};

// A volume of an image file whose first block starts with the magic.
inline Fs::VolumeRef magicVolume(const TempFolder& folder, const std::string& name, const std::string& magic)
{
    const std::string file = folder.file(name);
    makeImage(file, 1, "true");
    {
        std::FILE* out = std::fopen(file.c_str(), "r+b");
        std::fwrite(magic.data(), 1, magic.size(), out);
        std::fclose(out);
    }
    return imageVolume(file);
}

} // namespace FilesystemTest
