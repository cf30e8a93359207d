// The open entries and file streams of a mounted volume, each once, keyed by
// (directory cluster, short-record index); re-keyed when a rename moves an
// entry.
#pragma once

#include "Filesystem/Fat/CountedPtr.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Fat/FatDirectoryProxy.h"
#include "Filesystem/Fat/FatFileStream.h"
#include "Filesystem/Fat/FatFileStreamProxy.h"
#include "Filesystem/Fat/FatObjectServer.h"

#include <cstdint>
#include <string>
#include <utility>

namespace Tovra::Filesystem {

class FatClusterStreamServer;
class FatFreeClusterServer;

using FatEntryKey = std::pair<std::uint32_t, std::uint64_t>;

class FatDirectoryEntryServer : public FatObjectServer<FatDirectoryEntry, FatEntryKey>,
                                public FatObjectServer<FatFileStream, FatEntryKey>,
                                public FatDirectoryEntry::IndexChangeObserver {
public:
    using DirectoryHandle = CountedPtr<FatDirectoryProxy>;
    using EntryHandle = CountedPtr<FatDirectoryEntryProxy>;

    FatDirectoryEntryServer(FatClusterStreamServer& clusterStreams, FatFreeClusterServer& freeClusters,
                            const std::uint8_t* readOnly);
    ~FatDirectoryEntryServer() override;

    EntryHandle createDirectoryEntry(const DirectoryHandle& directory, const std::u16string& longName,
                                     const std::string& shortName, const std::uint8_t* templateRecord);
    // Empty for a free record, a long-name record or a label.
    EntryHandle getDirectoryEntry(const DirectoryHandle& directory, std::uint64_t index);
    void deleteDirectoryEntry(const DirectoryHandle& directory, std::uint64_t index);
    CountedPtr<FatFileStreamProxy> getFileStream(const EntryHandle& entry);
    // Frees the file's chain; its entry keeps its fields.
    void deleteStream(const EntryHandle& entry);
    // Streams first: their lengths reach the entries.
    void flush();
    void close();
    void indexChanged(const DirectoryHandle& directory, std::uint64_t oldIndex, std::uint64_t newIndex) override;
    // The entries of a directory whose first cluster moved keep their place.
    void directoryMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster);

private:
    using Entries = FatObjectServer<FatDirectoryEntry, FatEntryKey>;
    using Streams = FatObjectServer<FatFileStream, FatEntryKey>;

    FatEntryKey keyOf(FatDirectoryEntry& entry) override;
    FatEntryKey keyOf(FatFileStream& stream) override;

    FatClusterStreamServer* clusterStreams_;
    FatFreeClusterServer* freeClusters_;
    const std::uint8_t* readOnly_;
};

} // namespace Tovra::Filesystem
