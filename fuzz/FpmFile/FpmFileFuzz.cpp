// File-preservation metadata files: the frame test and the catalogue read
// from one, over a disk of 64 Ki sectors that reads as zeros.
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskDrive.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>

namespace {

class ZeroDrive : public Tovra::Disk::DiskDrive {
public:
    ZeroDrive() : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()) {}
    std::int64_t getTotalSectors() const override { return 65536; }
    std::int64_t getBytesPerSector() const override { return 512; }
    std::int64_t getCylinders() const override { return 4; }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return 0; }
    bool readDevice(std::uint64_t, std::uint64_t count, void* buffer, bool) override
    {
        std::memset(buffer, 0, static_cast<std::size_t>(count * 512));
        return true;
    }
    bool writeDevice(std::uint64_t, std::uint64_t, const void*, bool, bool, bool) override { return false; }
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace Fs = Tovra::Filesystem;
    Tovra::Utilities::BinaryStreamMemory stream(data, size);
    try {
        std::uint32_t generation = 0;
        Fs::RecoveryDiskIdentity identity;
        if (!Fs::RecoveryFilesystem::isValidPersistenceStream(stream, generation, identity))
            return 0;
        stream.setPosition(0);
        Fs::RecoveryFilesystem catalogue(std::make_shared<ZeroDrive>(), nullptr, nullptr, stream, 0);
        std::uint8_t buffer[1024];
        for (std::size_t i = 0; i < catalogue.getDirectoryEntryCount(); ++i) {
            Fs::RecoveryDirectoryEntry& entry = catalogue.getDirectoryEntry(i);
            std::int64_t start = 0;
            std::int64_t count = 0;
            for (bool more = entry.getFirstExtent(start, count); more; more = entry.getNextExtent(start, count)) {
            }
            const std::uint64_t bytes = entry.getSectorCount() * 512;
            if (bytes > entry.getDataOffset())
                entry.readAt(0, buffer, std::min<std::uint64_t>(sizeof buffer, bytes - entry.getDataOffset()));
        }
        Tovra::Utilities::BinaryStreamMemory out;
        catalogue.saveStateToStream(out, 1);
    } catch (const Tovra::Core::GeneralException&) {
        // A damaged file is refused with the catalogue's error.
    }
    return 0;
}
