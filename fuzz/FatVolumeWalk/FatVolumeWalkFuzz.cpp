// The FAT copy's source walk over a damaged or hostile volume: boot
// sector, FAT chains, directories and file data, captured into records and
// rebuilt onto a small destination. The input is the volume's sectors that
// are not zero, each a u32 sector number and its 512 bytes; the seeds are
// such lists of volumes mkfs.fat made and mtools filled, some of 1024- and
// 4096-byte sectors.
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatGeometry.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/base/GError.h"

#include "Support/FatMemoryVolume.h"
#include "Support/QuietEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

constexpr std::uint64_t kSectors = 1u << 18;

class SparseVolume : public Tovra::FatSectorDevice {
public:
    SparseVolume(const std::uint8_t* data, std::size_t size)
    {
        for (; size >= 516; data += 516, size -= 516) {
            const std::uint32_t sector = static_cast<std::uint32_t>(data[0] | (data[1] << 8) | (data[2] << 16)) |
                                         (static_cast<std::uint32_t>(data[3]) << 24);
            if (sector < kSectors)
                sectors_[sector].assign(data + 4, data + 516);
        }
    }
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
    {
        if (sector >= kSectors || count > kSectors - sector)
            return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto found = sectors_.find(sector + i);
            if (found == sectors_.end())
                std::memset(bytes + i * 512u, 0, 512);
            else
                std::memcpy(bytes + i * 512u, found->second.data(), 512);
        }
        return true;
    }
    bool write(std::uint64_t, std::uint32_t, const std::uint8_t*) override { return true; }
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> sectors_;
};

class DiscardSink : public Tovra::FatRecordSink {
public:
    void send(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint8_t*, std::uint16_t) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    Fuzz::quietEngine();
    SparseVolume volume(data, size);
    std::uint8_t boot[512];
    volume.read(0, 1, boot);
    try {
        FatPartInfo source;
        std::uint64_t flags = 0;
        std::uint8_t id = 0x06;
        const FatSourceCheck check = ReadBiosParameterBlock(source, boot, 0, kSectors, flags, id, Fat12Overflow::ReadAsFat16);
        if (check.result != 0 || source.FatType == 0)
            return 0;
        {
            FatSourceVolume walked(source, volume, 0);
            DiscardSink sink;
            FatCapture capture(walked, &sink, nullptr, nullptr, FatCaptureOptions{});
            capture.QrSendDir();
        }
        constexpr std::uint64_t kDestination = 8192;
        Tovra::Fuzz::FatMemoryVolume target(kDestination);
        FatPartInfo destination;
        init_dst_bpbx(destination, source.bpbx, FatKind::Fat16, 0, kDestination, 63, 255, 0, false);
        const std::vector<std::uint64_t> none;
        FatDestinationVolume rebuilt(destination, target, 0, &none, FatRebuildOptions{});
        rebuilt.QrIniFAT();
        FatSourceVolume read(source, volume, 0);
        FatVolumeTreeInput input(read, nullptr);
        rebuilt.rebuild(input, nullptr, nullptr);
        rebuilt.QrCopyFAT();
        rebuilt.QrSendBoot(boot, source.FatType == 32);
    } catch (const GError&) {
    }
    return 0;
}
