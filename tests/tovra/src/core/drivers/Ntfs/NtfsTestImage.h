// NTFS volumes made by mkntfs on image files and filled with the ntfs-3g
// tools, opened through the classic NTFS engine over a partition node.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/IoRequest/IoRequest.h"
#include "Disk/IoRequest/IoRequestHandler.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "TestSupport/FileContent.h"
#include "TestSupport/NtfsImageFiles.h"
#include "TestSupport/ShellCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace NtfsTest {

inline std::vector<std::uint8_t> randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> readFile(const std::string& path)
{
    return TestSupport::fileContent<std::vector<std::uint8_t>>(path);
}

// Commands that take space for frag.bin in six turns with spacer.bin, so
// that frag.bin's data (written last by the caller) lies in six runs; they
// work in the folder on the image named $I.
inline std::string fragmentedFileScript(const Folder& folder)
{
    const std::vector<std::uint8_t> tiny(10, 'x');
    writeFile(folder / "tiny", tiny);
    std::string script = "ntfscp -q \"$I\" tiny frag.bin; ntfscp -q \"$I\" tiny spacer.bin;";
    for (int k = 0; k < 6; ++k) {
        const std::string range = "-o " + std::to_string(k * 16384) + " -l 16384 \"$I\" ";
        script += "ntfsfallocate " + range + "frag.bin; ntfsfallocate " + range + "spacer.bin;";
    }
    return script;
}

// The text quoted for a single-quoted shell word.
inline std::string shellEscape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
}

// One opened source volume: its drive and partition records and the engine's record.
struct OpenVolume {
    explicit OpenVolume(Tovra::ClonePoint* source = nullptr) : driver(source, nullptr) {}
    ~OpenVolume() { Tovra::Ntfs::cleanupNTFSVolume(driver, &vol); }

    bool open(const std::string& image, bool stateCheck = true)
    {
        device = std::make_shared<FileDevice>(image);
        entry.partitionLink = std::make_shared<FileVolume>(device);
        entry.firstSector = 2048;
        entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
        entry.order = 1;
        drive.drive = 0x80;
        return Tovra::Ntfs::InitExistingNTFSVolume(driver, &drive, &entry, &vol, stateCheck);
    }

    // The head of the volume's stream as a capture writes it (the volume's
    // ID header and information, its records with CRCs), the driver's
    // stream then writer.
    void startStream(Tovra::Ntfs::NtfsPacketStream& writer)
    {
        driver.values.xfrbuflen = Tovra::Ntfs::kNtfsBuffSize;
        driver.stream = &writer;
        writer.writeIDHeader(Tovra::Ntfs::ID_VOLUME, 0, 0);
        vol.flags = static_cast<std::int16_t>(vol.flags | Tovra::VOL_RECORD_CRC);
        vol.infoVersion = 4;
        writer.writeVolumeInfo(vol, true);
    }

    Tovra::Ntfs::NtfsDriverContext driver;
    Tovra::ImageDriveRecord drive;
    Tovra::ImagePartitionRecord entry;
    Tovra::NtfsVolumeInfo vol;
    std::shared_ptr<FileDevice> device;
};

// The units of an NTFS partition stream kept in memory, read back from at.
class MemoryUnits : public Tovra::Ntfs::NtfsUnitTransport {
public:
    void writeUnit(const std::uint8_t* bytes, std::size_t length) override
    {
        lengths.push_back(length);
        data.insert(data.end(), bytes, bytes + length);
    }
    void readUnit(std::uint8_t* bytes, std::size_t length) override
    {
        if (length > data.size() - at)
            Tovra::raiseImageCorruptError(1, "End of the partition stream");
        std::memcpy(bytes, data.data() + at, length);
        at += length;
    }
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> lengths;
    std::size_t at = 0;
};

} // namespace NtfsTest
