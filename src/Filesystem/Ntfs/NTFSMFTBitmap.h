// The record bitmap of $MFT: FILE records allocated from 16 on, a block of 8
// records held in reserve for the MFT's own extension records, every record
// that a growth of the MFT adds initialised.
#pragma once

#include "Filesystem/Ntfs/NTFSRecordBitmap.h"

namespace Tovra::Filesystem {

class NTFSStreamServer;

class NTFSMFTBitmap : public NTFSRecordBitmap {
public:
    static constexpr std::uint64_t kFirstOrdinaryRecord = 16;
    static constexpr std::uint64_t kReserveRecords = 8;

    explicit NTFSMFTBitmap(NTFSStreamServer* streamServer);
    ~NTFSMFTBitmap() override;

    // A FILE record for ordinary use, the MFT grown and its new records
    // initialised as needed; XNTFSDiskFull when the MFT cannot hold it.
    std::uint64_t allocateFileRecord(const std::uint64_t* hint);
    // Makes sure a reserve is held: its first record, all ones when none.
    std::uint64_t allocateReservedRecordNumber();
    // Takes the first reserved record; XNTFSDiskFull when there is none.
    std::uint64_t allocateReservedFileRecord();
    std::uint64_t getReservedRecordNumber() const;
    bool extendRecordCount(std::uint64_t count) override;

private:
    // The MFT's length set to the records from old on, each initialised.
    bool coverNewRecords(std::uint64_t oldRecords, std::uint64_t minimum);

    NTFSStreamServer* streamServer_;
    NTFSReservedBitRangeHandle reservedRecords_;
};

} // namespace Tovra::Filesystem
