// One NTFS file in memory: every attribute over its base and extension
// FILE records, the records themselves and its attribute list. Defined in
// Volume/, above the $Extend and $Secure databases its attributes reach.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeList;
class NTFSExtentList;
class NTFSAttributeRange;
class NTFSDirectoryEntry;
class NTFSObjectId;
class NTFSReparsePointId;
class NTFSStandardInformation;

class NTFSAttributeRangeCollection : public NTFSDiagnosticComponentTemplate {
public:
    using Registry = std::vector<std::shared_ptr<NTFSAttribute>>;

    NTFSAttributeRangeCollection(NTFSStreamServer* streamServer, std::uint64_t baseRecordNumber);
    ~NTFSAttributeRangeCollection() override;

    // Loads an existing file from its base record; false when there is none.
    bool detect();
    // Fills the registry from the attribute list or the base record; the
    // attributes found again stay the same objects.
    void loadRegistry();
    // Brings the registry and the attribute list in line with where the
    // ranges now lie; a file over two or more records gets a list, a file
    // back in one record loses it.
    void updateRegistry();

    std::shared_ptr<NTFSAttribute> getAttribute(std::uint32_t type, const std::u16string& name,
                                                std::size_t* index = nullptr) const;
    std::shared_ptr<NTFSAttribute> getAttributeByIndex(std::size_t index) const;
    std::size_t getAttributeCount() const { return registry_->size(); }
    std::shared_ptr<NTFSAttribute> getAttributeListAttribute() const { return attributeListAttribute_; }
    NTFSMFTRecordHandle getMFTRecord(std::uint64_t recordNumber) const;
    NTFSMFTRecordHandle getMFTRecordByIndex(std::size_t index) const;
    std::size_t getMFTRecordCount() const { return records_.size(); }
    // The range with the instance in the record, the record loaded when needed.
    std::shared_ptr<NTFSAttributeRange> getRangeByRecordAndInstance(std::uint64_t recordNumber, std::uint16_t instance);
    void addMFTRecord(const NTFSMFTRecordHandle& record);
    std::shared_ptr<NTFSAttribute> getAttributeByFileReferenceAndInstance(std::uint64_t fileReference,
                                                                          std::uint16_t instance) const;
    // A new extension record of this file, in use.
    NTFSMFTRecordHandle getNewMFTRecord();
    // The same from the records the MFT holds in reserve, for $MFT itself.
    NTFSMFTRecordHandle getNewReservedMFTRecord();
    // Gives a record of the file back to the MFT: not in use, its number free.
    void retireMFTRecord(std::uint64_t recordNumber);

    // A new resident attribute in the base record, made non-resident when
    // forced or encrypted; empty for the attribute list (type 0x20).
    std::shared_ptr<NTFSAttribute> createNewAttribute(std::uint32_t type, const std::u16string& name,
                                                      const std::uint8_t* value, std::uint32_t valueLength,
                                                      std::uint16_t creationFlags, bool forceNonResident);
    void createAttributeList();
    // A new non-resident attribute in the base record over clusters chosen
    // already (a new volume's system files); a file without records gets
    // its base record first. Empty when that cannot be made.
    std::shared_ptr<NTFSAttribute> createAttributeAtLocation(std::uint32_t type, const std::u16string& name,
                                                             std::shared_ptr<NTFSExtentList> runs,
                                                             std::uint16_t headerFlags);
    // The resident range becomes a non-resident one in the same record, its
    // value on clusters of its own; a full volume leaves it resident and
    // raises XNTFSDiskFull.
    std::shared_ptr<NTFSAttributeRange> convertAttributeToNonResident(std::uint64_t recordNumber,
                                                                      std::uint16_t instance);
    // Moves a range into a new extension record; the lowest VCN of the
    // range that moved.
    std::int64_t moveAttributeToOwnRecord(std::uint64_t recordNumber, std::uint16_t instance);
    // Cuts $MFT's first data range where a reserved record can hold the
    // rest: the records up to it stay reachable from record 0. The VCN
    // of the new second range.
    std::int64_t splitBaseMftDataAttribute(std::uint16_t instance);

    // Standard information, file names, index roots and the unnamed data
    // stay unless the volume allows deleting every attribute.
    bool eligibleForDeletion(const std::shared_ptr<NTFSAttribute>& attribute) const;
    // Deleted now, or when the last stream handle that holds it lets go;
    // false when there is none of that type and exact name, or it may not go.
    bool deleteAttribute(std::uint32_t type, const std::u16string& name);
    bool deleteAttributeIndex(std::size_t index);
    // Its clusters given back, its range out of its record, the record
    // retired when it holds nothing more.
    void deleteAttribute(NTFSAttribute& attribute);

    // A new file's base record (a new number, or the collection's own
    // number reused) with its $STANDARD_INFORMATION: 72 bytes where the
    // volume keeps security ids, else 48.
    bool createBasic(bool setTimesToNow);
    // The same with an empty unnamed $DATA made with the creation flags.
    bool createAsFile(std::uint16_t creationFlags, bool setTimesToNow);
    // The same marked as a directory or a view index; the index root comes later.
    bool createAsIndex(bool setTimesToNow);
    bool createAsView(bool setTimesToNow);
    // The file's $STANDARD_INFORMATION, read once and shared; its changes
    // are written back by flush and when the file lets go.
    std::shared_ptr<NTFSStandardInformation> getStandardInformation();
    // The key of the file's $REPARSE_POINT; empty without one.
    std::shared_ptr<NTFSReparsePointId> getReparsePointId();
    // The file's security descriptor: from $Secure by the security id of
    // $STANDARD_INFORMATION (without the $SDS entry header), else, id 0 or
    // a short one, from its $SECURITY_DESCRIPTOR. Storing one gives a file
    // with a long $STANDARD_INFORMATION the descriptor's id, else rewrites
    // its $SECURITY_DESCRIPTOR (none is made here).
    bool getSecurityDescriptor(std::vector<std::uint8_t>& descriptor);
    bool setSecurityDescriptor(const std::uint8_t* descriptor, std::uint32_t length);

    // A directory key of the file for the name, its times from $STANDARD_INFORMATION.
    NTFSDirectoryEntry makeFileNameKey(const std::u16string& name, std::uint64_t parentReference,
                                       std::uint32_t fileAttributes, std::uint8_t nameSpace,
                                       std::uint64_t allocatedSize, std::uint64_t dataSize);
    // A new $FILE_NAME for the name under the parent; the hard-link count
    // rises by one. The directory's own key is the caller's.
    bool addFileName(const std::u16string& name, std::uint64_t parentReference, std::uint32_t fileAttributes,
                     std::uint8_t nameSpace);
    // Removes the first $FILE_NAME of that name under the parent (of that
    // name space unless any is allowed), now or when its handles let go.
    bool deleteFileName(const std::u16string& name, std::uint64_t parentRecordNumber, std::uint8_t nameSpace,
                        bool anyNameSpace);
    // The name under the parent in exactly that name space; empty when none.
    std::u16string getFileName(std::uint64_t parentRecordNumber, std::uint8_t nameSpace);
    std::uint32_t getFileNameCount() const;
    // Times (null ones stay) or flags of the names under the parent of the
    // given $FILE_NAME value, of their directory keys and of
    // $STANDARD_INFORMATION; false when a parent's index cannot be opened.
    bool setFileAttributes(const std::uint8_t* fileNameValue, const std::uint64_t* creationTime,
                           const std::uint64_t* modificationTime, const std::uint64_t* mftChangeTime,
                           const std::uint64_t* accessTime);
    bool setFileAttributes(const std::uint8_t* fileNameValue, std::uint32_t fileAttributes);
    // The unnamed $DATA's sizes in every name and its key, the times
    // touched when asked.
    bool setUnnamedDataAttributeLength(std::uint64_t dataSize, std::uint64_t allocatedSize, bool touchTimes);

    // The file is erased when its last user lets go.
    void eraseOnRelease() { eraseOnRelease_ = true; }
    bool isErasedOnRelease() const { return eraseOnRelease_; }
    // Takes the file's object id and reparse point out of their databases.
    void unregisterFromDatabases();
    // Gives back every cluster and record of the file, out of the databases first.
    bool erase();

    std::uint64_t getBaseMftRecordNumber() const { return baseRecordNumber_; }
    std::uint64_t getBaseFileReference() const;
    NTFSFilesystem* getFilesystem() const { return streamServer_->getFilesystem(); }
    NTFSStreamServer* getStreamServer() const { return streamServer_; }

    // The file's object id, made from its unnamed $OBJECT_ID on the first
    // call and kept; none when the file has no such attribute.
    std::shared_ptr<NTFSObjectId> getObjectId();
    // Commits the object id, then writes every modified record of the file;
    // false when either failed.
    bool flush();
    // Drops the records and attributes; the records go back to the server.
    void releaseInternalReferences();
    std::ostream& diagnosticDisplay(std::ostream& out) override;

    // One attribute per run of ranges in range order: a range at VCN 0 or of
    // a repeatable type begins a new one.
    void buildRegistry(const std::vector<std::shared_ptr<NTFSAttributeRange>>& ranges, Registry& out);
    // A new attribute object for a range: compressed when its flags say so.
    std::shared_ptr<NTFSAttribute> makeAttribute(const NTFSAttributeRange& range);

private:
    // The reparse-point flag 0x400 off in $STANDARD_INFORMATION and every name.
    void clearReparsePointFlag();
    // The attributes of the fresh registry take the place of equal ones
    // of the current registry, which keep their objects.
    void mergeRegistry(Registry& fresh);
    void loadNamedRecords();
    void adopt(const NTFSMFTRecordHandle& record);
    void saveAttributeList();
    // Takes an object id or reparse point out of its $Extend database; a
    // 3.x volume without $ObjId raises at the line given, before anything changes.
    void unregisterAttribute(NTFSAttribute& attribute, int noDatabaseLine);
    bool eraseRecords();
    bool createWithFlags(std::uint16_t recordFlags, bool setTimesToNow);
    // The $FILE_NAME value of an attribute, checked; short values raise
    // XNTFSUnexpectedError with the line given.
    std::uint32_t readFileName(NTFSAttribute& attribute, std::uint8_t* value, int line);
    class KeyUpdater;
    // The lines a short read, a short write and a missing key (0: ignored) raise with.
    struct Lines {
        int read;
        int write;
        int missing;
    };
    // Each $FILE_NAME under the parent (every one without it) and its key changed.
    bool changeFileNames(const std::uint64_t* parentReference, const Lines& lines,
                         const std::function<void(std::uint8_t*)>& changeValue,
                         const std::function<void(NTFSDirectoryEntry&)>& changeKey);

    NTFSStreamServer* streamServer_;
    std::uint64_t baseRecordNumber_;
    std::vector<NTFSMFTRecordHandle> records_;
    std::shared_ptr<Registry> registry_;
    std::shared_ptr<NTFSAttribute> attributeListAttribute_;
    std::shared_ptr<NTFSAttributeList> attributeList_;
    std::shared_ptr<NTFSStandardInformation> standardInformation_;
    std::shared_ptr<NTFSReparsePointId> reparsePointId_;
    bool savingList_ = false;
    bool eraseOnRelease_ = false;
    bool listStale_ = false;
    std::shared_ptr<NTFSObjectId> objectId_;
};

} // namespace Tovra::Filesystem
