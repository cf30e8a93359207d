#include "Filesystem/Fat/FatDirectoryEntryServer.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatClusterStreamServer.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryEntryServer";

} // namespace

FatDirectoryEntryServer::FatDirectoryEntryServer(FatClusterStreamServer& clusterStreams,
                                                 FatFreeClusterServer& freeClusters, const std::uint8_t* readOnly)
    : Entries(kClass), Streams(kClass), clusterStreams_(&clusterStreams), freeClusters_(&freeClusters),
      readOnly_(readOnly)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatDirectoryEntryServer::~FatDirectoryEntryServer()
{
    Core::TraceScope scope(kClass, "dtor");
}

FatEntryKey FatDirectoryEntryServer::keyOf(FatDirectoryEntry& entry)
{
    return {entry.getDirectory()->get()->getDirectoryCluster(), entry.getIndex()};
}

FatEntryKey FatDirectoryEntryServer::keyOf(FatFileStream& stream)
{
    return keyOf(*stream.getEntry()->get());
}

FatDirectoryEntryServer::EntryHandle
FatDirectoryEntryServer::createDirectoryEntry(const DirectoryHandle& directory, const std::u16string& longName,
                                              const std::string& shortName, const std::uint8_t* templateRecord)
{
    Core::TraceScope scope(kClass, "createDirectoryEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    std::shared_ptr<FatDirectoryEntry> entry =
        FatDirectoryEntry::create(readOnly_, directory, longName, shortName, templateRecord, this);
    directory->get()->flush();
    const FatEntryKey key = keyOf(*entry);
    return EntryHandle(new FatDirectoryEntryProxy(Entries::enter(key, std::move(entry)), this));
}

FatDirectoryEntryServer::EntryHandle FatDirectoryEntryServer::getDirectoryEntry(const DirectoryHandle& directory,
                                                                                std::uint64_t index)
{
    Core::TraceScope scope(kClass, "getDirectoryEntry");
    const FatEntryKey key{directory->get()->getDirectoryCluster(), index};
    if (const auto* slot = Entries::find(key))
        return EntryHandle(new FatDirectoryEntryProxy(*slot, this));
    const FatDirectoryRecordView view(directory->get()->getEntry(index));
    if (view.isFree() || !(view.isFile() || view.isDirectory()))
        return {};
    auto entry = std::make_shared<FatDirectoryEntry>(readOnly_, directory, index, this);
    return EntryHandle(new FatDirectoryEntryProxy(Entries::enter(key, std::move(entry)), this));
}

void FatDirectoryEntryServer::deleteDirectoryEntry(const DirectoryHandle& directory, std::uint64_t index)
{
    Core::TraceScope scope(kClass, "deleteDirectoryEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    const FatEntryKey key{directory->get()->getDirectoryCluster(), index};
    const auto* slot = Entries::find(key);
    if (slot != nullptr && !(*slot)->isClosed())
        (*slot)->get()->flush();
    directory->get()->deleteEntry(index);
    directory->get()->flush();
    Entries::erase(key);
}

CountedPtr<FatFileStreamProxy> FatDirectoryEntryServer::getFileStream(const EntryHandle& entry)
{
    Core::TraceScope scope(kClass, "getFileStream");
    const FatEntryKey key = keyOf(*entry->get());
    if (const auto* slot = Streams::find(key))
        return CountedPtr<FatFileStreamProxy>(new FatFileStreamProxy(*slot, this));
    auto stream = std::make_shared<FatFileStream>(*clusterStreams_, *freeClusters_, readOnly_, entry);
    return CountedPtr<FatFileStreamProxy>(new FatFileStreamProxy(Streams::enter(key, std::move(stream)), this));
}

void FatDirectoryEntryServer::deleteStream(const EntryHandle& entry)
{
    Core::TraceScope scope(kClass, "deleteStream");
    FatReadOnlyEnforcer::check(readOnly_);
    const FatEntryKey key = keyOf(*entry->get());
    const auto* slot = Streams::find(key);
    if (slot != nullptr && !(*slot)->isClosed())
        (*slot)->get()->flush();
    const std::uint32_t first = entry->get()->getFirstCluster();
    if (first != 0)
        clusterStreams_->deleteStream(first);
    Streams::erase(key);
}

void FatDirectoryEntryServer::flush()
{
    Core::TraceScope scope(kClass, "flush");
    Streams::flush();
    Entries::flush();
}

void FatDirectoryEntryServer::close()
{
    Core::TraceScope scope(kClass, "close");
    Streams::close();
    Entries::close();
}

void FatDirectoryEntryServer::indexChanged(const DirectoryHandle& directory, std::uint64_t oldIndex,
                                           std::uint64_t newIndex)
{
    Core::TraceScope scope(kClass, "indexChanged");
    const std::uint32_t cluster = directory->get()->getDirectoryCluster();
    Entries::moved({cluster, oldIndex}, {cluster, newIndex});
    Streams::moved({cluster, oldIndex}, {cluster, newIndex});
}

void FatDirectoryEntryServer::directoryMoved(std::uint32_t oldFirstCluster, std::uint32_t newFirstCluster)
{
    Core::TraceScope scope(kClass, "directoryMoved");
    const auto rekey = [&](const FatEntryKey& key) {
        return key.first == oldFirstCluster ? FatEntryKey{newFirstCluster, key.second} : key;
    };
    Entries::movedAll(rekey);
    Streams::movedAll(rekey);
}

} // namespace Tovra::Filesystem
