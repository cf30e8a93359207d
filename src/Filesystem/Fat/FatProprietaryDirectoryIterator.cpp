#include "Filesystem/Fat/FatProprietaryDirectoryIterator.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatProprietaryDirectoryNonRoot.h"
#include "Filesystem/Fat/FatProprietaryFile.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryDirectoryIterator";

} // namespace

FatProprietaryDirectoryIterator::FatProprietaryDirectoryIterator(const FatAdapterServers& servers,
                                                                 CountedPtr<FatDirectoryProxy> directory)
    : servers_(servers), oneShot_(false), directory_(std::move(directory)),
      index_(directory_->get()->getNextEntryIndex(0))
{
    Core::TraceScope scope(kClass, "ctor");
}

FatProprietaryDirectoryIterator::FatProprietaryDirectoryIterator(const FatAdapterServers& servers,
                                                                 CountedPtr<FatDirectoryProxy> directory,
                                                                 std::uint64_t index)
    : servers_(servers), oneShot_(true), directory_(std::move(directory)), index_(index)
{
    Core::TraceScope scope(kClass, "ctor [oneshot]");
}

FatProprietaryDirectoryIterator::~FatProprietaryDirectoryIterator()
{
    Core::TraceScope scope(kClass, "dtor");
}

bool FatProprietaryDirectoryIterator::atEnd()
{
    return index_ == FatDirectory::kNotFound;
}

bool FatProprietaryDirectoryIterator::positionAtNext(FilesystemStatus& status)
{
    Core::TraceScope scope(kClass, "positionAtNext");
    fatAdapterCall(status, [&] {
        if (oneShot_ || atEnd())
            index_ = FatDirectory::kNotFound;
        else
            index_ = directory_->get()->getNextEntryIndex(index_ + 1);
    });
    return !atEnd();
}

std::shared_ptr<FatProprietaryDirectoryEntry>
FatProprietaryDirectoryIterator::makeAdapter(const FatAdapterServers& servers,
                                             const CountedPtr<FatDirectoryProxy>& directory, std::uint64_t index)
{
    CountedPtr<FatDirectoryEntryProxy> entry = servers.entries->getDirectoryEntry(directory, index);
    if (!entry)
        return {};
    if (entry->get()->isDirectory())
        return std::make_shared<FatProprietaryDirectoryNonRoot>(servers, entry);
    return std::make_shared<FatProprietaryFile>(servers, entry);
}

DirectoryEntryRef FatProprietaryDirectoryIterator::get(FilesystemStatus& status)
{
    Core::TraceScope scope(kClass, "get");
    return fatAdapterCall(status, DirectoryEntryRef(), [&]() -> DirectoryEntryRef {
        if (atEnd()) {
            status.set(FilesystemStatus::fsDoesNotExist);
            return {};
        }
        std::shared_ptr<FatProprietaryDirectoryEntry> entry = makeAdapter(servers_, directory_, index_);
        status.set(entry ? FilesystemStatus::fsOk : FilesystemStatus::fsDoesNotExist);
        return entry;
    });
}

void FatProprietaryDirectoryIterator::deleteAt(FilesystemStatus& status)
{
    Core::TraceScope scope(kClass, "deleteAt");
    fatAdapterCall(status, [&] {
        std::shared_ptr<FatProprietaryDirectoryEntry> entry =
            atEnd() ? nullptr : makeAdapter(servers_, directory_, index_);
        if (!entry) {
            status.set(FilesystemStatus::fsDoesNotExist);
            return;
        }
        status.set(FilesystemStatus::fsOk);
        entry->deleteDirectoryEntry(status);
    });
}

void FatProprietaryDirectoryIterator::renameAt(FilesystemStatus& status, const std::u16string& newName)
{
    Core::TraceScope scope(kClass, "renameAt");
    fatAdapterCall(status, [&] {
        CountedPtr<FatDirectoryEntryProxy> entry =
            atEnd() ? CountedPtr<FatDirectoryEntryProxy>() : servers_.entries->getDirectoryEntry(directory_, index_);
        if (!entry) {
            status.set(FilesystemStatus::fsDoesNotExist);
            return;
        }
        const std::string shortName = servers_.names->getNameIfShort(newName);
        if (!shortName.empty())
            entry->get()->setShortName(shortName);
        else
            entry->get()->setLongName(newName);
        status.set(FilesystemStatus::fsOk);
    });
}

} // namespace Tovra::Filesystem
