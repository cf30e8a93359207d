// The clone point of an image file: its headers, drive data, boot track,
// records and frame written and read through the span files of the image.
#pragma once

#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/ImageLayout/ImageLayout.h"
#include "tovra/src/core/SpanFiles/SpanImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ParallelRecordCompressor;
class tvCompressor;

// Reads count sectors of the source disk from sector into the buffer.
using SectorReader = std::function<bool(std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer)>;

// The most sectors one boot track may have: a track must fit one record.
inline constexpr std::uint32_t kBootTrackMaxBytes = 0xFFFF;

class TovImage_11 : public ClonePoint {
public:
    // The device carries the files and belongs to the caller.
    TovImage_11(const std::string& name, deviceCommand& device);
    ~TovImage_11() override;

    // Creates the first file (3) or opens the image (1): header checked,
    // password checked, drive data read into the point's drive record.
    bool DumpOpen(int mode);
    void DumpClose();

    // Writing, in the image's order.
    void WriteDumpHeader(int type);
    void WriteDumpDriveData();
    void writeBootTrack(const ImageDriveRecord& source, const SectorReader& read);
    // A data record of the copy drivers: compressed at the point's level and
    // scrambled with the password, then its CRC record when withCrc.
    void writeDataRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data, std::uint16_t n,
                         bool withCrc);
    void flushRecords();
    void writeCRCRecord(std::uint8_t subType, std::uint32_t crc);
    // Drive-data copy, index, span table and end record; then the drive data
    // again at 512 with its final values.
    void finishImage(const std::vector<std::uint8_t>& index);
    // The same with the partition indexes collected for the capture.
    void finishImage();

    // Reading.
    int ReadDumpFirstHeader(int type);
    void ReadDumpDriveData(ImageDriveRecord& record);
    // The boot tracks into tracks (one buffer each) with their CRCs checked
    // when "Tovra::checkCRC" is set; the destination's sector size and
    // sectors per track size them.
    std::vector<std::vector<std::uint8_t>> LoadBootTrack(std::uint32_t bytesPerSector, std::uint32_t sectorsPerTrack);
    // The next record into data (decompressed, unscrambled); false at a
    // partition header (left unread).
    bool readDataRecord(RecordHead& head, std::vector<std::uint8_t>& data);
    // The CRC record after a data record; false when none follows.
    bool readCrcAfter(std::uint32_t& crc);

    SpanImage& image() { return *image_; }
    std::uint32_t getDriveSize();
    std::uint32_t getImageTimeStamp() const noexcept { return timeStamp_; }
    void setImageTimeStamp(std::uint32_t stamp) noexcept { timeStamp_ = stamp; }
    const std::uint8_t* headerBuffer() const noexcept { return header_; }
    std::string GetDumpFileDescription();
    bool setDescription(const std::string& text);

private:
    void finishImage(const std::function<void()>& writeIndex);
    void updateDriveData(ImageDriveRecord& record);
    std::uint32_t scramblerCount() const { return timeStamp_ & 0xFFFF; }
    void readExact(void* buffer, std::size_t count);
    SpanNaming naming() const;

    deviceCommand& device_;
    std::unique_ptr<SpanImage> image_;
    std::unique_ptr<tvCompressor> compressor_;
    std::unique_ptr<ParallelRecordCompressor> records_;
    std::uint8_t header_[kDumpHeaderSize] = {};
    std::uint32_t timeStamp_ = 0;
    int mode_ = 0;
};

} // namespace Tovra
