// One NTFS file in memory: every attribute over its base and extension
// FILE records, the records themselves and its attribute list.
#pragma once

#include "Filesystem/Ntfs/NTFSDiagnosticComponentTemplate.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Filesystem {

class NTFSAttribute;
class NTFSAttributeList;
class NTFSAttributeRange;

class NTFSAttributeRangeCollection : public NTFSDiagnosticComponentTemplate {
public:
    using Registry = std::vector<std::shared_ptr<NTFSAttribute>>;

    NTFSAttributeRangeCollection(NTFSStreamServer* streamServer, std::uint64_t baseRecordNumber);
    ~NTFSAttributeRangeCollection() override;

    // Loads an existing file from its base record; false when there is none.
    bool detect();
    void loadRegistry();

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

    std::uint64_t getBaseMftRecordNumber() const { return baseRecordNumber_; }
    std::uint64_t getBaseFileReference() const;
    NTFSFilesystem* getFilesystem() const { return streamServer_->getFilesystem(); }
    NTFSStreamServer* getStreamServer() const { return streamServer_; }

    // Writes every modified record of the file; false when one was not written.
    bool flush();
    // Drops the records and attributes; the records go back to the server.
    void releaseInternalReferences();
    std::ostream& diagnosticDisplay(std::ostream& out) override;

    // A new attribute object for a range: compressed when its flags say so.
    std::shared_ptr<NTFSAttribute> makeAttribute(const NTFSAttributeRange& range);

private:
    NTFSStreamServer* streamServer_;
    std::uint64_t baseRecordNumber_;
    std::vector<NTFSMFTRecordHandle> records_;
    std::shared_ptr<Registry> registry_;
    std::shared_ptr<NTFSAttribute> attributeListAttribute_;
    std::shared_ptr<NTFSAttributeList> attributeList_;
};

} // namespace Tovra::Filesystem
