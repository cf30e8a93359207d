// A FILE record image with its attribute headers loaded into the engine's
// record: resident values read, run lists decoded.
#include "Core/Exception.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSNonResidentAttributeRange.h"
#include "Filesystem/Ntfs/NTFSResidentAttribute.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace Tovra::Filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One volume serves every input of the process. Its constants are set on the first call only,
    // and if that fails each call returns before a record is loaded.
    static NTFSFilesystem volume(nullptr, 0x0301);
    static bool ready = [] {
        std::vector<std::uint8_t> boot(512);
        std::memcpy(boot.data() + 3, "NTFS    ", 8);
        // Little-endian 0x0200 gives 512 bytes per sector; with 2 sectors per cluster, a cluster
        // is 1024 bytes.
        boot[11] = 0;
        boot[12] = 2;
        boot[13] = 2;
        boot[40] = 0xFF;
        boot[41] = 0xFF;
        boot[48] = 4;
        boot[56] = 8;
        // As a signed byte 0xF6 is -10, which NTFS reads as 2^10 = 1024 bytes per file record, the
        // size of the image loaded below.
        boot[64] = 0xF6;
        boot[68] = 1;
        return volume.initialiseFilesystemConstants(boot.data());
    }();
    if (!ready)
        return 0;
    std::vector<std::uint8_t> image(1024);
    // Input beyond 1024 bytes is ignored, and a shorter one leaves zeros after it, so the record
    // always has a full image behind it.
    std::memcpy(image.data(), data, std::min<std::size_t>(size, image.size()));
    NTFSStreamServer server(&volume);
    NTFSMFTRecord record(&server, 20);
    try {
        record.set(image.data());
        for (std::size_t i = 0; i < record.getRangeCount(); ++i) {
            auto range = record.getRange(i);
            if (auto* resident = dynamic_cast<NTFSResidentAttribute*>(range.get())) {
                std::vector<std::uint8_t> value(resident->getValueLength());
                resident->readValue(value.data(), 0, resident->getValueLength());
            } else if (auto* nonResident = dynamic_cast<NTFSNonResidentAttributeRange*>(range.get())) {
                nonResident->getExtentList();
            }
            (void)range->getName();
        }
    } catch (const Tovra::Core::GeneralException&) {
    }
    return 0;
}
