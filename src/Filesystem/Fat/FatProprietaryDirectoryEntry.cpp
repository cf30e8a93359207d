#include "Filesystem/Fat/FatProprietaryDirectoryEntry.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatAdapterCall.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatEntryTimes.h"
#include "Filesystem/Fat/FatNameHelper.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryDirectoryEntry";

} // namespace

FatProprietaryDirectoryEntry::FatProprietaryDirectoryEntry(FatNameHelper& nameHelper, EntryHandle entry)
    : entry_(std::move(entry)), nameHelper_(&nameHelper)
{
}

FatProprietaryDirectoryEntry::~FatProprietaryDirectoryEntry()
{
    try {
        if (entry_ && !entry_->isClosed())
            entry_->get()->flush();
    } catch (const Core::GeneralException&) {
        // A destructor has no caller to tell.
    }
}

FatDirectoryEntry& FatProprietaryDirectoryEntry::entry() const
{
    return *entry_->get();
}

std::u16string FatProprietaryDirectoryEntry::getName()
{
    std::u16string name = entry().getLongName();
    if (!name.empty())
        return name;
    return FatNameHelper::applyCaseFlags(getAlternateName(),
                                         FatDirectoryRecordView(entry().getRecord()).getCaseFlags());
}

bool FatProprietaryDirectoryEntry::hasAlternateName()
{
    return !entry().getLongName().empty();
}

std::u16string FatProprietaryDirectoryEntry::getAlternateName()
{
    return nameHelper_->getEquivalentLongName(entry().getShortName());
}

Utilities::DateTime FatProprietaryDirectoryEntry::getModifiedDateTime()
{
    return fatTimeToUtc(entry().getWriteDate(), entry().getWriteTime());
}

Utilities::DateTime FatProprietaryDirectoryEntry::getLastAccessedDateTime()
{
    return fatTimeToUtc(entry().getLastAccessDate(), 0);
}

Utilities::DateTime FatProprietaryDirectoryEntry::getCreationDateTime()
{
    return fatTimeToUtc(entry().getCreationDate(), entry().getCreationTime(), entry().getCreationTenths());
}

bool FatProprietaryDirectoryEntry::isHidden()
{
    return entry().isHidden();
}

bool FatProprietaryDirectoryEntry::isSystem()
{
    return entry().isSystem();
}

bool FatProprietaryDirectoryEntry::isWritable()
{
    return !entry().isReadOnly();
}

bool FatProprietaryDirectoryEntry::isArchive()
{
    return entry().isArchive();
}

void FatProprietaryDirectoryEntry::setHidden(FilesystemStatus& status, bool value)
{
    Core::TraceScope scope(kClass, "setHidden");
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] { entry().setHidden(value); });
}

void FatProprietaryDirectoryEntry::setSystem(FilesystemStatus& status, bool value)
{
    Core::TraceScope scope(kClass, "setSystem");
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] { entry().setSystem(value); });
}

void FatProprietaryDirectoryEntry::setReadable(FilesystemStatus& status, bool value)
{
    status.set(value ? FilesystemStatus::fsOk : FilesystemStatus::fsNotSupported);
}

void FatProprietaryDirectoryEntry::setWritable(FilesystemStatus& status, bool value)
{
    Core::TraceScope scope(kClass, "setWritable");
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] { entry().setReadOnly(!value); });
}

void FatProprietaryDirectoryEntry::setArchive(FilesystemStatus& status, bool value)
{
    Core::TraceScope scope(kClass, "setArchive");
    status.set(FilesystemStatus::fsOk);
    fatAdapterCall(status, [&] { entry().setArchive(value); });
}

void FatProprietaryDirectoryEntry::setModifiedDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    Core::TraceScope scope(kClass, "setModifiedDateTime");
    status.set(FilesystemStatus::fsOk);
    const FatEntryTime words = utcToFatTime(time);
    fatAdapterCall(status, [&] { entry().setWriteDateTime(words.date, words.time); });
}

void FatProprietaryDirectoryEntry::setLastAccessDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    Core::TraceScope scope(kClass, "setLastAccessDateTime");
    status.set(FilesystemStatus::fsOk);
    const FatEntryTime words = utcToFatTime(time);
    fatAdapterCall(status, [&] { entry().setLastAccessDate(words.date); });
}

void FatProprietaryDirectoryEntry::setCreationDateTime(FilesystemStatus& status, Utilities::DateTime time)
{
    Core::TraceScope scope(kClass, "setCreationDateTime");
    status.set(FilesystemStatus::fsOk);
    const FatEntryTime words = utcToFatTime(time);
    fatAdapterCall(status, [&] { entry().setCreationDateTime(words.date, words.time, words.fineTime); });
}

} // namespace Tovra::Filesystem
