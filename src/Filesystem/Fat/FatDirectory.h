// One FAT directory indexed by name: its entries with their long-name record
// counts, the upper-cased long names and the short names, kept in step with
// every add, delete and rename made through it; and the root's volume label.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamProxy.h"
#include "Filesystem/Fat/FatDirectoryEntryStreamTraverser.h"

#include <cstdint>
#include <map>
#include <string>

namespace Tovra::Filesystem {

class FatNameHelper;

class FatDirectory : public FatDirectoryEntryStreamTraverser {
public:
    static constexpr std::uint64_t kNotFound = 0x20000;

    // firstIndex -1: 0 for the root, 2 for a subdirectory ("." and "..").
    FatDirectory(FatNameHelper& nameHelper, const std::uint8_t* readOnly, StreamHandle entryStream, bool isRoot,
                 bool skipScan, std::uint64_t firstIndex = static_cast<std::uint64_t>(-1));
    ~FatDirectory() override;

    void directoryFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t longNameCount) override;
    void fileFound(const StreamHandle& stream, std::uint64_t index, std::uint32_t longNameCount) override;
    void volumeLabelFound(const StreamHandle& stream, std::uint64_t index) override;

    std::uint8_t* getEntry(std::uint64_t index);
    std::uint64_t getEntryCount();
    void updateEntry(std::uint64_t index, const std::uint8_t* record);
    void flush();
    StreamHandle getEntryStream() const { return entryStream_; }
    std::uint32_t getDirectoryCluster();
    // The smallest entry index at or after index; kNotFound when none.
    std::uint64_t getNextEntryIndex(std::uint64_t index) const;
    bool isRoot() const { return isRoot_; }

    std::u16string getLongName(std::uint64_t index);
    std::string getShortName(std::uint64_t index);
    // Status 35 for an invalid name.
    std::uint64_t getNameEntryIndex(const std::u16string& name);
    // By the upper-cased, trimmed long name, then by its exact short form.
    std::uint64_t findEntry(const std::u16string& upper);
    std::uint64_t addEntry(const std::u16string& longName, const std::string& shortName, const std::uint8_t* record);
    void deleteEntry(std::uint64_t index);
    // The entry's index afterwards: it moves when the name needs more records.
    std::uint64_t updateEntryLongName(std::uint64_t index, const std::u16string& longName);
    void updateEntryShortName(std::uint64_t index, const std::string& shortName);
    // Status 7 while the directory holds entries.
    void checkDeleteable();

    std::string getVolumeLabel();
    void setVolumeLabel(const std::string& label);
    void deleteVolumeLabel();

    std::uint64_t getLongNameCount(std::uint64_t index) const;
    std::size_t getIndexedEntryCount() const { return entries_.size(); }

private:
    void indexEntry(std::uint64_t index, std::uint32_t longNameCount);
    // The name it is indexed under: as stored when it fails the checks.
    std::string getShortNameIndexed(std::uint64_t index);
    template <typename Key>
    static void eraseName(std::map<Key, std::uint64_t>& names, const Key& name, std::uint64_t index);
    std::u16string upperLongName(const std::u16string& name) const;
    bool checkLongNameFree(const std::u16string& upper, bool raise, std::uint64_t except);
    bool checkShortNameFree(const std::string& shortName, bool raise, std::uint64_t except);
    void checkValidLongName(const std::u16string& name) const;
    void checkValidShortName(const std::string& name, bool dotted) const;
    std::string generateShortName(const std::u16string& longName, std::uint64_t except);
    std::uint64_t findFreeEntries(std::uint64_t count);
    void writeLongNameEntries(std::uint64_t shortIndex, const std::u16string& longName, std::uint8_t checksum);
    std::uint8_t storeShortName(std::uint8_t* record, const std::string& shortName) const;
    void markEntryDeleted(std::uint64_t index);
    void deleteLongNameEntries(std::uint64_t index, std::uint64_t count);
    void moveEntry(std::uint64_t from, std::uint64_t to);
    FatDirectoryEntryStream& stream() const;

    FatNameHelper* nameHelper_;
    const std::uint8_t* readOnly_;
    StreamHandle entryStream_;
    bool isRoot_;
    std::uint64_t firstIndex_;
    std::uint64_t labelIndex_ = kNotFound;
    std::map<std::uint64_t, std::uint64_t> entries_;
    std::map<std::u16string, std::uint64_t> longNames_;
    std::map<std::string, std::uint64_t> shortNames_;
};

} // namespace Tovra::Filesystem
