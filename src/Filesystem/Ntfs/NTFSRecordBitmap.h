// A bitmap whose bits stand for the fixed-size records of a second stream
// (FILE records of $MFT, index blocks of an index): record numbers handed
// out and taken back, both streams kept sized to the records in use.
#pragma once

#include "Filesystem/Ntfs/NTFSBitmap.h"

namespace Tovra::Filesystem {

class NTFSFilesystem;

class NTFSRecordBitmap : public NTFSBitmap {
public:
    // Granularities are in records and powers of two.
    NTFSRecordBitmap(const NTFSStreamHandle& recordStream, const NTFSStreamHandle& bitmapStream,
                     std::uint32_t growthGranularity, std::uint32_t shrinkGranularity, std::uint32_t bytesPerRecord,
                     std::uint32_t recordUnitsPerBit);
    ~NTFSRecordBitmap() override;

    bool detect() override;
    // A new bitmap stream of 64 clear bits.
    virtual bool initialise();
    // Grows the bitmap by count bits and the record stream to its size.
    virtual bool extendRecordCount(std::uint64_t count);

    // One record from the hint (a bit number) on; all ones when none. When
    // the record stream cannot grow to hold it, the bit is freed again and
    // XNTFSDiskFull raised.
    std::uint64_t allocateRecord(const std::uint64_t* hint);
    // Frees one record; freeing the highest shrinks both streams.
    bool deallocateRecord(std::uint64_t record);
    bool checkRecordAllocated(std::uint64_t record);
    bool checkRecordDeallocated(std::uint64_t record);
    // Rounded up to 64 bits; the stream is resized and new bytes zeroed;
    // false when the stream cannot be resized.
    bool setBitmapSize(std::uint64_t bits);
    // The record stream's length, its allocation grown by the granularity;
    // false when the allocation cannot change.
    bool setStreamLength(std::uint64_t length);
    const NTFSStreamHandle& getRecordStream() const { return recordStream_; }
    NTFSFilesystem* getFilesystem() const;
    std::uint32_t getBytesPerRecord() const { return bytesPerRecord_; }

private:
    NTFSStreamHandle recordStream_;
    NTFSStreamHandle bitmapStream_;
    std::uint32_t growthGranularity_;
    std::uint32_t shrinkGranularity_;
    std::uint32_t bytesPerRecord_;
    std::uint32_t recordUnitsPerBit_;
    bool settingAllocation_ = false;
};

} // namespace Tovra::Filesystem
