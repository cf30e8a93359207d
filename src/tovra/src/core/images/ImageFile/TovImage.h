// The clone point of an image file: its headers, drive data, boot track,
// records and frame written and read through the span files of the image.
#pragma once

#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/format/RecordHead/RecordHead.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/SpanFiles/SpanImage.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

class ImageRecordReader;
class ImageRecordWriter;
class ParallelRecordCompressor;

// Reads count sectors of the source disk from sector into the buffer.
using SectorReader = std::function<bool(std::uint64_t sector, std::uint32_t count, std::uint8_t* buffer)>;

// Writes count sectors from sector of the destination disk.
using SectorWriter = std::function<bool(std::uint64_t sector, std::uint32_t count, const std::uint8_t* buffer)>;

// The most sectors one boot track may have: a track must fit one record.
inline constexpr std::uint32_t kBootTrackMaxBytes = 0xFFFF;

// The clone point of an image file: the operations the engine and the copy
// drivers use on any image. TovImage_11 is the one kind.
class TovImage : public ClonePoint {
public:
    ~TovImage() override;

    // Closes, takes the name and opens it in the mode.
    virtual bool reopen(const std::string& name, int mode) = 0;
    virtual bool reopenInMode(const std::string& name) = 0;
    // Closes and runs the opening procedure in the kept mode; the answer
    // is also the point's ready flag.
    virtual bool open() = 0;
    virtual bool DumpOpen(const std::string& name, int mode) = 0;
    // DumpOpen; a failure is the system error messageId with the name and
    // the device's error text.
    virtual bool DumpOpenOrAbort(const std::string& name, int mode, std::uint32_t messageId) = 0;
    virtual void DumpClose() {}
    // 26 bytes: flag, check block, password field.
    virtual const std::uint8_t* getPasswordBlock() const = 0;
    virtual std::string GetDumpFileDescription() = 0;
    // False for a text longer than 255 bytes.
    virtual bool setDescription(const std::string& text) = 0;
    // The point reset, every span dropped, the name and the option cleared.
    virtual void clear() = 0;
    virtual void AddUnusedPartitionSpace(ClonePoint& source) = 0;
    virtual void hook41() {}
    // Whether the operation may go on with this image (see ImageCheck).
    virtual bool CheckDumpFile(bool raise, bool report, std::uint64_t minimumSpace, ClonePoint* point) = 0;
    // Whether the image has been cut into span files.
    virtual bool hasSpanRecords() const = 0;
    // Opens the image for the integrity check (header, password, drive
    // data): 1 when opened. A file that is no image, or that the device
    // cannot open, raises its error.
    virtual int getImageFileToCheck(ClonePoint* other) = 0;
    std::uint32_t getSpanValue() const { return spanValue(); }
    std::uint32_t nextSpanValue() const { return spanValue() + 1; }
    std::uint32_t previousSpanValue() const { return spanValue() - 1; }
    std::uint32_t getSpanNumber() const { return spanValue() - imageTimeStamp(); }
    // A partition header of the type at the image's position, checked and
    // taken into the point: 0, or 1 for a raw partition where FAT was asked
    // (the position is then back at the header).
    virtual int ReadDumpHeader(int type) = 0;
    virtual void WriteDumpHeader(int type) = 0;
    virtual void writeCRCRecord(std::uint8_t subType, std::uint32_t crc) = 0;
    virtual void WriteDumpDriveData() = 0;
    virtual std::size_t tovRead(void* buffer, std::size_t n) = 0;
    virtual std::size_t tovWrite(const void* buffer, std::size_t n) = 0;
    virtual std::uint64_t getTovPos() = 0;
    virtual std::uint64_t getSpanStart() = 0;
    virtual std::uint64_t setTovPos(std::uint64_t position) = 0;
    virtual bool DumpDelete(const std::string& name)
    {
        (void)name;
        return false;
    }
    virtual int ReadDumpFirstHeader(int type)
    {
        (void)type;
        return 0;
    }
    // The copy drivers' compressed blocks are scrambled with the password:
    // always in an image written now; in one read, when its header says so
    // (byte 0x36; older images hold them in the clear).
    virtual bool scramblesCompressedBlocks() const = 0;
    // Whether the image's files lie on the destination's disk (in its
    // partition partitionIndex unless that is -1); then the position and the
    // names of the open span file and of every one after it. The open file
    // stays open at the position.
    virtual bool includeImageSpansOnDestination(ClonePoint& destination, int partitionIndex, std::uint64_t& position,
                                                std::vector<std::string>& names)
    {
        (void)destination;
        (void)partitionIndex;
        (void)position;
        names.clear();
        return false;
    }

    ClonePoint* getCRCImage() override { return crcImage_; }
    std::u16string nameText() const override;

    bool isOverwriteApproved() const noexcept { return overwriteApproved_; }
    void setOverwriteApproved(bool approved) noexcept { overwriteApproved_ = approved; }
    std::uint64_t getExistingFileLength() const noexcept { return existingFileLength_; }
    void setExistingFileLength(std::uint64_t length) noexcept { existingFileLength_ = length; }
    bool isVersion11() const noexcept { return version11_; }
    void setVersion11(bool on) noexcept { version11_ = on; }
    // The CRC-32 list point produced or checked with the image; owned.
    void setCRCImage(ClonePoint* list);

    // Whether the name denotes an image: a type 1 header, or with an image
    // that has a span start, the span header of its current span (whose
    // start position it takes). The description goes to descriptionOut.
    // Without a device one is made for the name.
    static bool IsDumpFile(const std::string& name, std::string* descriptionOut, deviceCommand* device,
                           TovImage* image);

protected:
    std::size_t streamRead(void* buffer, std::size_t n) override { return tovRead(buffer, n); }
    std::size_t streamWrite(const void* buffer, std::size_t n) override { return tovWrite(buffer, n); }
    std::uint64_t streamPosition() override { return getTovPos(); }
    std::uint64_t streamSeek(std::uint64_t position) override { return setTovPos(position); }
    virtual std::uint32_t spanValue() const = 0;
    virtual std::uint32_t imageTimeStamp() const = 0;

private:
    bool overwriteApproved_ = false;
    std::uint64_t existingFileLength_ = 0;
    bool version11_ = false;
    ClonePoint* crcImage_ = nullptr;
};

// Free space of the volume that holds the name; the largest signed 64-bit
// number when the device cannot tell.
std::int64_t GetDiskSpace(deviceCommand& device, const std::string& name);

class TovImage_11 : public TovImage {
public:
    // The device carries the files and belongs to the caller.
    TovImage_11(const std::string& name, deviceCommand& device);
    // The point owns the device; mode as the opening procedure takes it.
    TovImage_11(const std::string& name, int mode, std::unique_ptr<deviceCommand> device);
    ~TovImage_11() override;

    // Creates the first file (3) or opens the image (1): header checked,
    // password checked, drive data read into the point's drive record.
    bool DumpOpen(int mode);
    bool DumpOpen(const std::string& name, int mode) override;
    bool DumpOpenOrAbort(const std::string& name, int mode, std::uint32_t messageId) override;
    void DumpClose() override;
    void close() override { DumpClose(); }
    bool reopen(const std::string& name, int mode) override;
    bool reopenInMode(const std::string& name) override;
    bool open() override;
    // Also gives the image its time stamp the first time.
    void setTransferOption(TransferOption option) override;
    int getOpenMode() const noexcept { return mode_; }
    void setOpenMode(int mode) noexcept { openMode_ = mode; }

    // Writing, in the image's order.
    void WriteDumpHeader(int type) override;
    void WriteDumpDriveData() override;
    void writeBootTrack(const ImageDriveRecord& source, const SectorReader& read);
    // A data record of the copy drivers: compressed at the point's level and
    // scrambled with the password, then its CRC record when withCrc.
    void writeDataRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data, std::uint16_t n,
                         bool withCrc);
    // A record whose head the caller filled (its type, sub-type and byte 2
    // kept; magic and length set here): the data compressed at the
    // point's level when compress, scrambled with the password, in order
    // with the data records before it.
    void writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool compress);
    // The same with the head as its fields, encoded once here.
    void writeRecord(RecordHead head, const std::uint8_t* data, std::uint16_t n, bool compress);
    void flushRecords();
    void writeCRCRecord(std::uint8_t subType, std::uint32_t crc) override;
    // The same CRC record in order behind the records still being
    // compressed, without waiting for them.
    void writeCRCRecordInOrder(std::uint8_t subType, std::uint32_t crc);
    // Runs written with the image position where the bytes given so far
    // end: at once, or once the records before it are written.
    void whenWritten(std::function<void(std::uint64_t position)> written);
    // A partition's data begins: its start position goes into the drive
    // record's partition record index and its header of the type is written.
    void beginPartition(std::size_t index, int type);
    // The partition's data ends here (its end position).
    void endPartition(std::size_t index);
    // Drive-data copy, index, span table and end record; then the drive data
    // again at 512 with its final values.
    void finishImage(const std::vector<std::uint8_t>& index);
    // The same with the partition indexes collected for the capture.
    void finishImage();

    // Reading.
    int ReadDumpFirstHeader(int type) override;
    int ReadDumpHeader(int type) override;
    // Set while the integrity check walks the boot tracks and partitions: a
    // partition header or boot track it cannot accept is reported by
    // ReportBadImageRecord.
    void setIntegrityWalk(bool on) noexcept { integrityWalk_ = on; }
    bool integrityWalk() const noexcept { return integrityWalk_; }
    // Moves to partition index's data and reads its header as ReadDumpHeader.
    int seekPartition(std::size_t index, int type);
    void ReadDumpDriveData(ImageDriveRecord& record);
    // The boot tracks into tracks (one buffer each) with their CRCs checked
    // when "Tovra::checkCRC" is set; the destination's sector size and
    // sectors per track size them.
    std::vector<std::vector<std::uint8_t>> LoadBootTrack(std::uint32_t bytesPerSector, std::uint32_t sectorsPerTrack);
    // The same, each track then written back to the destination disk: its
    // sectors per track from sector (track length / 512) * i. Nothing is
    // written for an image of a GPT disk, and a track of length 0 only with
    // "Tovra::writeBootTrack".
    void LoadBootTrack(const ImageDriveRecord& destination, const SectorWriter& write);
    // The stored length of each track the last LoadBootTrack read.
    const std::vector<std::uint32_t>& bootTrackLengths() const noexcept { return bootTrackLengths_; }
    // The next record into data (decompressed, unscrambled); false at a
    // partition header (left unread).
    bool readDataRecord(RecordHead& head, std::vector<std::uint8_t>& data);
    // The CRC record after a data record; false when none follows.
    bool readCrcAfter(std::uint32_t& crc);
    int getImageFileToCheck(ClonePoint* other) override;

    // The CRC-32 list of other (its list point) made from or matched
    // against the image's partitions, read by walk as the image check reads
    // them: 0 when the walk passed, else 1 with its fault in fault. The
    // image and the list are closed; a failed walk keeps no list.
    int crc32ImageFile(ClonePoint& other, const PartitionWalk& walk, std::string* fault = nullptr);
    // The list made; a failure raises ERROR_BATCH_CRC32_FAIL in batch mode.
    void CRC32DumpCreate(ClonePoint& other, const PartitionWalk& walk);
    // The image matched against the list; its differences are counted and
    // reported, and in batch mode any difference fails the operation.
    void CRC32DumpVerify(ClonePoint& other, const PartitionWalk& walk);

    // The image stream.
    std::size_t tovRead(void* buffer, std::size_t n) override;
    std::size_t tovWrite(const void* buffer, std::size_t n) override;
    std::uint64_t getTovPos() override;
    std::uint64_t getSpanStart() override;
    std::uint64_t setTovPos(std::uint64_t position) override;
    bool hasSpanRecords() const override;
    bool includeImageSpansOnDestination(ClonePoint& destination, int partitionIndex, std::uint64_t& position,
                                        std::vector<std::string>& names) override;
    bool DumpDelete(const std::string& name) override;

    SpanImage& image() { return *image_; }
    std::uint32_t getDriveSize();
    std::uint32_t getImageTimeStamp() const noexcept { return timeStamp_; }
    void setImageTimeStamp(std::uint32_t stamp) noexcept { timeStamp_ = stamp; }
    const std::uint8_t* headerBuffer() const noexcept { return header_; }
    const std::uint8_t* getPasswordBlock() const override { return header_ + kPasswordBlockOffset; }
    bool scramblesCompressedBlocks() const override;
    std::string GetDumpFileDescription() override;
    bool setDescription(const std::string& text) override;
    void clear() override;
    // A forensic capture of a disk without every sector: pseudo-partitions
    // for the gaps between the source's partitions and after the last.
    void AddUnusedPartitionSpace(ClonePoint& source) override;
    bool CheckDumpFile(bool raise, bool report, std::uint64_t minimumSpace, ClonePoint* point) override;
    // The name a new image is written under, set before it is opened: with
    // useDefault the command line's; a name without an extension gets
    // ".TOV" (".TVS", or ".%03d" of the span count, once spanned). Device
    // names and a name that is a file on the device stay.
    void SetExtension(bool useDefault);
    // Files of the image's span set recorded so far.
    std::size_t spanCount() const;
    deviceCommand& device() { return device_; }

    // What a capture's partition stream handed to the image (the zlib
    // CRC-32 and count of its stored bytes), kept for the capture's own
    // read-back of the image; by the partition's start position.
    struct WrittenStream {
        std::uint32_t crc = 0;
        std::uint64_t bytes = 0;
    };
    void keepWrittenStream(std::int64_t start, WrittenStream written) { writtenStreams_[start] = written; }
    std::optional<WrittenStream> writtenStream(std::int64_t start) const
    {
        const auto found = writtenStreams_.find(start);
        return found != writtenStreams_.end() ? std::optional<WrittenStream>(found->second) : std::nullopt;
    }

protected:
    std::uint32_t spanValue() const override;
    std::uint32_t imageTimeStamp() const override { return timeStamp_; }

private:
    void finishImage(const std::function<void()>& writeIndex);
    void updateDriveData(ImageDriveRecord& record);
    std::uint32_t scramblerCount() const { return timeStamp_ & 0xFFFF; }
    void readExact(void* buffer, std::size_t count);
    // The image's record reader and writer at the level, with its key.
    ImageRecordReader& recordReader(int level);
    ImageRecordWriter& recordWriter(int level);
    SpanImage& stream();
    SpanNaming naming() const;

    deviceCommand& device_;
    std::unique_ptr<SpanImage> image_;
    std::unique_ptr<ImageRecordReader> reader_;
    std::unique_ptr<ImageRecordWriter> writer_;
    std::unique_ptr<ParallelRecordCompressor> records_;
    std::uint8_t header_[kDumpHeaderSize] = {};
    std::uint32_t timeStamp_ = 0;
    int mode_ = 0;
    // The mode the opening procedure uses.
    int openMode_ = 0;
    // The lengths of the boot tracks last read, as the image holds them.
    std::vector<std::uint32_t> bootTrackLengths_;
    // The last DumpOpen failed because the device could not open the file.
    bool deviceFailed_ = false;
    bool integrityWalk_ = false;
    std::map<std::int64_t, WrittenStream> writtenStreams_;
};

// The image name the command line gave for the option (its destination
// for a capture, its source otherwise); none for an option without one.
const char* commandLineImageName(TransferOption option);

// Builds the image for the name with the device (one made from the name
// when none is given) and runs the opening procedure in the mode; none when
// the image could not be opened (the opening errors are raised).
std::unique_ptr<TovImage_11> makeTovImage11(const std::string& name, int mode, std::unique_ptr<deviceCommand> device,
                                            TransferOption transferOption = OPTION_NONE);

// Decodes a drive-data buffer as read from the image into the record: one
// that does not read is "Not a valid image file", one whose CRC does not
// match its contents the image-corruption CRC error.
void decodeImageDriveData(ImageDriveRecord& record, std::vector<std::uint8_t>& buffer, bool propertySetForm,
                          bool scrambled, std::uint32_t count, bool widePositions);

// The point's record buffer holds the head (type and sub-type set) and the
// payload; nothing during a CRC-32 pass.
void CloneSend(ClonePoint& point, ClonePoint* image, std::uint16_t length);

} // namespace Tovra
