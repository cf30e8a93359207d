// The capture of an XFS partition into an image: the header, a run record
// and the contents of every block the free-space trees do not list as
// free, the end head and, for a bootable partition, the boot track; each
// with a CRC record behind it.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImageKey.h"
#include "tovra/src/core/drivers/Xfs/XfsImageRecords.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Tovra::Xfs {

class XfsDiskSectors;
class XfsImageWriter;
class XfsMetadataReader;

struct XfsCaptureOptions {
    // The partition's index, for the messages.
    int partition = 0;
    // The image's key; block contents and boot-track sectors are scrambled
    // with it like the records' data when scrambleData.
    ImageKey key;
    bool scrambleData = true;
    // After each piece of a run and each boot-track sector, with its count
    // of 512-byte sectors.
    std::function<void(std::uint64_t)> progress;
};

class XfsImageCapture {
public:
    XfsImageCapture(XfsImageWriter& image, XfsCaptureOptions options);

    void DumpHeader(const XfsSmartHeader& header);
    // The runs of the filesystem whose superblock the reader has read. An
    // AGF without its magic or a damaged free-space tree raises; what was
    // written stays.
    void DumpDataSectorList(XfsMetadataReader& reader);
    void DumpBootTrack(XfsDiskSectors& disk);

private:
    void sendRun(XfsMetadataReader& reader, std::uint64_t first, std::uint64_t count);
    // Adds the bytes to crc before they are scrambled.
    void writeData(std::uint8_t* bytes, std::uint32_t length, std::uint32_t& crc);
    void writeCrc(std::uint8_t subType, std::uint32_t crc);

    XfsImageWriter& image_;
    XfsCaptureOptions options_;
    // A run's blocks on their way to the image.
    std::vector<std::uint8_t> chunk_;
};

} // namespace Tovra::Xfs
