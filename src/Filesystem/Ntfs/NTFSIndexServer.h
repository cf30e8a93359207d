// The volume's open indexes: one NTFSIndex per file and index name, opened
// on first use and dropped when nobody but the server holds it; the root
// directory's index stays open. Owns the volume's index block cache.
#pragma once

#include "Core/NotifyPtr.h"
#include "Filesystem/Ntfs/NTFSIndex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Tovra::Filesystem {

class NTFSFilesystem;
class NTFSIndexBlockCache;
class NTFSStreamServer;

struct NTFSIndexServerKey {
    std::uint64_t recordNumber = 0;
    std::u16string name;

    bool operator<(const NTFSIndexServerKey& other) const;
};

class NTFSIndexServer : public Core::NotifiedObject<NTFSIndex> {
public:
    NTFSIndexServer(NTFSFilesystem* filesystem, NTFSStreamServer* streamServer);
    // Every handle it gave out must be released before.
    ~NTFSIndexServer() override;

    NTFSIndexHandle getIndex(std::uint64_t recordNumber, const std::u16string& name);
    NTFSIndexHandle getComplexIndex(std::uint64_t recordNumber, const std::u16string& name,
                                    std::int32_t comparatorRule);
    // A new volume's root directory index: "$I30" of record 5, its
    // entries in a first block on the planned clusters; true, or raises.
    bool Create();
    // An empty index on a new directory (view false) or view index record;
    // empty, the record given back, when it cannot be made.
    NTFSIndexHandle createIndex(const std::u16string& name, std::int32_t collationRule,
                                std::int32_t indexedAttributeType, bool viewIndex, std::uint16_t attributeFlags,
                                bool setTimesToNow);
    // An empty index on a file; its $INDEX_ROOT is made when the file has
    // none, the file (a directory or a view index) when the number is free.
    NTFSIndexHandle createIndexAt(std::uint64_t recordNumber, const std::u16string& name, std::int32_t collationRule,
                                  std::int32_t indexedAttributeType, bool viewIndex);
    // An empty complex index on a new view index record, its INDEX_ROOT
    // recording rule 0x13; empty, the record given back, when it cannot be made.
    NTFSIndexHandle createComplexIndex(const std::u16string& name, std::int32_t comparatorRule,
                                       std::int32_t indexedAttributeType, std::uint16_t attributeFlags);
    NTFSIndexHandle createComplexIndexAt(std::uint64_t recordNumber, const std::u16string& name,
                                         std::int32_t comparatorRule, std::int32_t indexedAttributeType);
    // Removes the index's $INDEX_ROOT, $INDEX_ALLOCATION and $BITMAP; true
    // when all three went. The index must not be open.
    bool deleteIndex(std::uint64_t recordNumber, const std::u16string& name);
    void notifyDecrement(NTFSIndex* index, std::uint32_t count) override;
    // Writes the modified blocks and the indexes' bitmaps; raises when a
    // write failed.
    void flush();

    NTFSFilesystem* getFilesystem() const { return filesystem_; }
    NTFSStreamServer* getStreamServer() const { return streamServer_; }
    const std::shared_ptr<NTFSIndexBlockCache>& getIndexBlockCache() const { return cache_; }
    std::size_t getOpenIndexCount() const { return table_.size(); }

private:
    NTFSIndexHandle open(NTFSIndex* index, std::uint64_t recordNumber, const std::u16string& name, bool created);
    NTFSIndexHandle createAt(NTFSIndex* index, std::uint64_t recordNumber, const std::u16string& name);
    // The index made by make for the number of a new record holding its $INDEX_ROOT.
    NTFSIndexHandle createOnNewRecord(const std::u16string& name, bool viewIndex, std::uint16_t attributeFlags,
                                      bool setTimesToNow, int line,
                                      const std::function<NTFSIndex*(std::uint64_t)>& make);

    std::shared_ptr<NTFSIndexBlockCache> cache_;
    NTFSFilesystem* filesystem_;
    NTFSStreamServer* streamServer_;
    std::map<NTFSIndexServerKey, NTFSIndexHandle> table_;
    NTFSIndexHandle rootIndex_;
};

} // namespace Tovra::Filesystem
