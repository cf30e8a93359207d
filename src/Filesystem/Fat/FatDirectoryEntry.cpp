/*
 * Edits one entry on a private copy of its short record. The setters change the copy and mark it
 * dirty, and flush writes it back to the directory. A rename works the other way round: it flushes
 * the copy, lets the directory change its own records, then loads the result. Each setter checks
 * the read-only flag before it changes anything.
 */
#include "Filesystem/Fat/FatDirectoryEntry.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryEntryProxy.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectoryEntry";

} // namespace

void FatDirectoryEntryProxy::throwClosed() const
{
    raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectoryEntryProxy", 35),
                  FilesystemStatus::fsDirectoryClosed);
}

// The index must be that of a short record. Its bytes are copied at once, so later changes to the
// directory's record are not seen until a reload.
FatDirectoryEntry::FatDirectoryEntry(const std::uint8_t* readOnly, DirectoryHandle directory, std::uint64_t index,
                                     IndexChangeObserver* observer)
    : readOnly_(readOnly), observer_(observer), directory_(std::move(directory)), index_(index)
{
    Core::TraceScope scope(kClass, "ctor");
    reload();
}

// Changes not yet flushed are not written here.
FatDirectoryEntry::~FatDirectoryEntry()
{
    Core::TraceScope scope(kClass, "dtor");
}

// addEntry runs before the handle is moved into the new object; if it raises, no object is made.
// The directory is not flushed here.
std::unique_ptr<FatDirectoryEntry> FatDirectoryEntry::create(const std::uint8_t* readOnly, DirectoryHandle directory,
                                                             const std::u16string& longName,
                                                             const std::string& shortName,
                                                             const std::uint8_t* templateRecord,
                                                             IndexChangeObserver* observer)
{
    Core::TraceScope scope(kClass, "create");
    const std::uint64_t index = directory->get()->addEntry(longName, shortName, templateRecord);
    return std::make_unique<FatDirectoryEntry>(readOnly, std::move(directory), index, observer);
}

void FatDirectoryEntry::reload()
{
    std::memcpy(record_.data(), directory_->get()->getEntry(index_), record_.size());
}

void FatDirectoryEntry::flush()
{
    Core::TraceScope scope(kClass, "flush");
    if (!dirty_)
        return;
    FatDirectory& directory = *directory_->get();
    directory.updateEntry(index_, record_.data());
    directory.flush();
    // Cleared last, so that a write that throws leaves the entry dirty and a later flush tries
    // again.
    dirty_ = false;
}

std::u16string FatDirectoryEntry::getLongName() const
{
    Core::TraceScope scope(kClass, "getLongName");
    return directory_->get()->getLongName(index_);
}

std::string FatDirectoryEntry::getShortName() const
{
    return directory_->get()->getShortName(index_);
}

// Setting the value already there does not mark the entry dirty, which spares a write at the next
// flush.
void FatDirectoryEntry::setAttributeByte(std::uint8_t attributes)
{
    FatReadOnlyEnforcer::check(readOnly_);
    if (attributes == view().getAttributes())
        return;
    writable().setAttributes(attributes);
    dirty_ = true;
}

namespace {

// Changes one bit and keeps the others: 0x21 with bit 0x20 off gives 0x01.
std::uint8_t withBit(std::uint8_t attributes, std::uint8_t bit, bool on)
{
    return static_cast<std::uint8_t>(on ? attributes | bit : attributes & ~bit);
}

} // namespace

void FatDirectoryEntry::setArchive(bool on)
{
    setAttributeByte(withBit(getAttributes(), FatDirectoryRecordView::kArchive, on));
}

void FatDirectoryEntry::setHidden(bool on)
{
    setAttributeByte(withBit(getAttributes(), FatDirectoryRecordView::kHidden, on));
}

void FatDirectoryEntry::setReadOnly(bool on)
{
    setAttributeByte(withBit(getAttributes(), FatDirectoryRecordView::kReadOnly, on));
}

void FatDirectoryEntry::setSystem(bool on)
{
    setAttributeByte(withBit(getAttributes(), FatDirectoryRecordView::kSystem, on));
}

void FatDirectoryEntry::setAttributes(std::uint8_t attributes)
{
    setAttributeByte(attributes);
}

void FatDirectoryEntry::setCreationDateTime(std::uint16_t date, std::uint16_t time, std::uint8_t tenths)
{
    FatReadOnlyEnforcer::check(readOnly_);
    writable().setCreationDateTime(date, time, tenths);
    dirty_ = true;
}

void FatDirectoryEntry::setLastAccessDate(std::uint16_t date)
{
    FatReadOnlyEnforcer::check(readOnly_);
    writable().setLastAccessDate(date);
    dirty_ = true;
}

void FatDirectoryEntry::setWriteDateTime(std::uint16_t date, std::uint16_t time)
{
    FatReadOnlyEnforcer::check(readOnly_);
    writable().setWriteDateTime(date, time);
    dirty_ = true;
}

// Only the field in the record changes; the cluster chain is not touched.
void FatDirectoryEntry::setFileSize(std::uint32_t size)
{
    Core::TraceScope scope(kClass, "setFileSize");
    FatReadOnlyEnforcer::check(readOnly_);
    writable().setFileSize(size);
    dirty_ = true;
}

void FatDirectoryEntry::setFirstCluster(std::uint32_t cluster)
{
    Core::TraceScope scope(kClass, "setFirstCluster");
    FatReadOnlyEnforcer::check(readOnly_);
    writable().setFirstCluster(cluster);
    dirty_ = true;
}

// The flush comes first because the directory renames its own record and reload then replaces the
// copy, so unsaved changes would be lost. If the directory refuses the name, index_ stays as it
// was.
void FatDirectoryEntry::setLongName(const std::u16string& name)
{
    Core::TraceScope scope(kClass, "setLongName");
    FatReadOnlyEnforcer::check(readOnly_);
    flush();
    FatDirectory& directory = *directory_->get();
    const std::uint64_t newIndex = directory.updateEntryLongName(index_, name);
    directory.flush();
    // The observer is told before index_ changes, and only when the entry has really moved.
    if (newIndex != index_ && observer_ != nullptr)
        observer_->indexChanged(directory_, index_, newIndex);
    index_ = newIndex;
    reload();
}

// A short name needs no extra records, so the index stays and no observer is called. The reload
// brings in the new name and the case flags that the directory set to 0.
void FatDirectoryEntry::setShortName(const std::string& name)
{
    Core::TraceScope scope(kClass, "setShortName");
    FatReadOnlyEnforcer::check(readOnly_);
    flush();
    FatDirectory& directory = *directory_->get();
    directory.updateEntryShortName(index_, name);
    directory.flush();
    reload();
}

} // namespace Tovra::Filesystem
