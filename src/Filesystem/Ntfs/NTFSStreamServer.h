// The owner of a volume's MFT: FILE records handed out by number as counted
// handles, the 32 last released records kept, and the raw record I/O
// through $MFT with the $MFTMirr copies of its first records.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSBitmap.h"
#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSMFTRecord.h"
#include "Filesystem/Ntfs/NTFSStreamHandle.h"
#include "Utilities/Containers/KeyedLruList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeRangeCollection;
class NTFSExtentList;
class NTFSMFTBitmap;
class NTFSFilesystem;
class NTFSNonResidentAttributeRange;

using NTFSMFTRecordHandle = Core::NotifyPtr<NTFSMFTRecord>;

class NTFSStreamServer : public Core::NotifiedObject<NTFSMFTRecord>,
                         public Core::NotifiedObject<NTFSAttributeRangeCollection>,
                         public NTFSDiagnosticComponentTemplate {
public:
    static constexpr std::size_t kReleasedRecords = 32;

    explicit NTFSStreamServer(NTFSFilesystem* filesystem);
    // Flushes; a failed write is logged (a destructor cannot report it).
    ~NTFSStreamServer() override;

    NTFSFilesystem* getFilesystem() const { return filesystem_; }

    // Loads $MFT (record 0 from its first cluster), $MFTMirr and the MFT
    // bitmap; false when one of them cannot be read.
    bool detect();
    // A new volume's $MFT (16 records, its bitmap one cluster at the given
    // place), $MFTMirr and $Bitmap, which marks their clusters and those
    // past the volume's end; raises XNTFSUnexpectedError on any failure.
    bool create(std::uint64_t mftBitmapLcn, std::uint64_t bitmapLcn);

    // A held or cached record, else loaded; empty for a free, bad or
    // unreadable record.
    NTFSMFTRecordHandle getMFTRecordHandle(std::uint64_t recordNumber);
    // A held or cached record only.
    NTFSMFTRecordHandle findMFTRecordHandle(std::uint64_t recordNumber);

    // A file by its base record, shared while anybody holds it; empty past
    // the MFT bitmap or for a record that holds no base FILE record.
    NTFSFileHandle getCollection(std::uint64_t baseRecordNumber);
    // Takes the file's object id and reparse point out of their databases,
    // then marks it for erasing when its last user lets go; false when it
    // cannot be loaded.
    bool deleteCollection(std::uint64_t baseRecordNumber);
    // An attribute of a file by type and exact name; no attribute when
    // either is missing.
    NTFSStreamHandle getStreamHandle(std::uint64_t baseRecordNumber, std::uint32_t type, const std::u16string& name);
    // The attribute of a file, created empty when missing, its length set
    // when one is given. A free record number becomes a new file of the
    // kind (0 file, 1 directory, 2 view index); an unreadable file in use raises.
    NTFSStreamHandle createNewStreamHandle(std::uint64_t baseRecordNumber, std::uint32_t type,
                                           const std::u16string& name, std::uint64_t length,
                                           std::uint16_t attributeFlags, int kind = 0);
    // A new file of the kind in the given record, whose number the caller
    // has taken in the MFT bitmap; empty when it cannot be made.
    NTFSFileHandle createCollectionAt(std::uint64_t recordNumber, int kind, std::uint16_t attributeFlags);
    // A new volume's system file whose unnamed $DATA is length bytes on
    // the clusters from lcn, named in the root directory; XNTFSUnexpectedError
    // when the clusters are taken or the stream cannot be made.
    NTFSStreamHandle createSystemDataAt(std::uint64_t recordNumber, const std::u16string& fileName, std::uint64_t lcn,
                                        std::uint64_t length);

    // A new file in a new record: kind 0 a file with an empty unnamed $DATA
    // made with the attribute flags, 1 a directory, 2 a view index. Empty,
    // with the record given back, when it cannot be made.
    NTFSFileHandle createCollection(std::uint32_t kind, std::uint16_t attributeFlags, bool setTimesToNow);
    // The attribute of a new file of that kind, created empty when the new
    // file has none, its length set when one is given.
    NTFSStreamHandle allocateNewStreamHandle(std::uint32_t type, const std::u16string& name, std::uint64_t length,
                                             std::uint32_t kind, std::uint16_t attributeFlags, bool setTimesToNow);

    // A non-resident attribute over the given runs in the system file at
    // that number, the file made with its name in the root directory when
    // it has no records yet; no attribute when none could be made.
    NTFSStreamHandle createNewNonResidentSystemStreamHandle(std::uint64_t recordNumber, std::uint32_t type,
                                                            const std::u16string& name,
                                                            std::shared_ptr<NTFSExtentList> runs,
                                                            std::uint16_t headerFlags, const std::u16string& fileName,
                                                            std::uint32_t fileAttributes);

    // A FILE record's bytes as $MFT stores them; empty on a short read.
    NTFSRecordBuffer returnMFTHeader(std::uint64_t recordNumber);
    bool returnMFTHeader(std::uint64_t recordNumber, std::uint8_t* buffer);
    // False when $MFT or, for the mirrored records, $MFTMirr took fewer bytes.
    bool writeMFTHeader(std::uint64_t recordNumber, const std::uint8_t* buffer, bool cached);
    // Keeps a bad record's number from being handed out for this mount:
    // a clear bit is reserved, a set one stays set.
    void withdrawRecord(std::uint64_t recordNumber);
    bool isRecordWithdrawn(std::uint64_t recordNumber) const { return withdrawn_.count(recordNumber) != 0; }

    // A clean record for a number set in the MFT bitmap; empty when it
    // cannot be read or is bad.
    NTFSMFTRecordHandle reuseMFTRecordHandle(std::uint64_t recordNumber);
    // A clean in-use record at a newly allocated number. When $MFT must
    // grow for it and cannot, the number is freed and XNTFSDiskFull raised.
    NTFSMFTRecordHandle getNewMFTRecord();
    // The same from the numbers the MFT bitmap holds in reserve for the
    // MFT's own extension records.
    NTFSMFTRecordHandle getNewReservedMFTRecord();
    // A blank record for a number the MFT has just grown to cover, kept
    // with the released records until it is written.
    void initialiseNewMFTRecord(std::uint64_t recordNumber);
    // Grows the MFT and its bitmap by count records ahead of need.
    bool extendMFT(std::uint64_t count);
    // Clears the number's bit (the MFT shrinks when it was the highest);
    // the record itself is not touched.
    void deallocateFileRecordNumber(std::uint64_t recordNumber);
    NTFSMFTBitmap* getMFTBitmap() const { return mftBitmap_.get(); }

    // The MFT bitmap's view: the numbers it covers, those in use, one bit.
    std::uint64_t getMaxMFTRecords() const;
    std::uint64_t getUsedMFTRecords() const;
    bool checkRecordAllocated(std::uint64_t recordNumber) const;

    // Writes the records of $MFT and $MFTMirr and every released record;
    // false when any record write failed since the last flush.
    bool flush();

    void notifyDecrement(NTFSMFTRecord* record, std::uint32_t count) override;
    // A file nobody else holds leaves the file map and lets its records go.
    void notifyDecrement(NTFSAttributeRangeCollection* file, std::uint32_t count) override;
    std::ostream& diagnosticDisplay(std::ostream& out) override;

private:
    // The unnamed $DATA range of a held record that covers the bytes.
    NTFSNonResidentAttributeRange* dataRangeAt(const NTFSMFTRecordHandle& record, std::uint64_t offset,
                                               std::uint64_t count) const;
    bool readMftData(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t count);
    void putReleased(std::uint64_t recordNumber, const NTFSMFTRecordHandle& record);
    NTFSMFTRecordHandle takeNewRecord(bool reserved);
    void evict(std::uint64_t recordNumber);
    // An explicit write of a record before it is let go; a failure is kept for flush.
    void writeBack(NTFSMFTRecord& record);
    void clearReleased();

    NTFSFilesystem* filesystem_;
    NTFSMFTRecordHandle mftRecord_;
    NTFSMFTRecordHandle mirrorRecord_;
    NTFSFileHandle mftFile_;
    std::shared_ptr<NTFSAttribute> mftData_;
    std::unique_ptr<NTFSMFTBitmap> mftBitmap_;
    std::vector<NTFSReservedBitRangeHandle> badRecords_;
    std::map<std::uint64_t, NTFSMFTRecordHandle> records_;
    std::map<std::uint64_t, NTFSFileHandle> files_;
    Utilities::KeyedLruList<std::uint64_t, NTFSMFTRecordHandle> released_{kReleasedRecords};
    std::set<std::uint64_t> withdrawn_;
    bool writeFailed_ = false;
};

} // namespace Tovra::Filesystem
