/*
 * Keeps one directory's records in step with three maps: short-record index to long-name record
 * count, upper-cased long name to index, and short name to index. The constructor's scan fills the
 * maps through the found callbacks; lookups by name go to the maps, while the names themselves are
 * read from the stream. An add, delete or rename writes its records to the stream first and
 * adjusts the maps after. An entry is known by the index of its short record, and its long-name
 * records lie directly before it. Flushing is a separate call that none of the changes make.
 */
#include "Filesystem/Fat/FatDirectory.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectoryEntryStream.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatLongNameRecordView.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/XFatError.h"
#include "Filesystem/Status/ClassLog.h"

#include <array>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatDirectory";

using Record = std::array<std::uint8_t, FatDirectoryRecordView::kRecordSize>;

// The marker in the first byte matters: in FAT a first byte of zero ends the directory, which
// would hide the records behind it.
Record clearedRecord()
{
    Record record{};
    record[0] = FatDirectoryRecordView::kFree;
    return record;
}

// Rounds up. With 13 units a record, 13 units take 1 record and 14 take 2, as (14 + 12) / 13 = 2;
// an empty name takes none.
std::uint64_t longNameRecordCount(const std::u16string& name)
{
    return (name.size() + FatLongNameRecordView::kUnitsPerRecord - 1) / FatLongNameRecordView::kUnitsPerRecord;
}

} // namespace

// The scan calls back into this object, which works because the maps and labelIndex_ are
// initialised before the body runs. With skipScan the maps start empty and hold only entries added
// later through this object.
FatDirectory::FatDirectory(FatNameHelper& nameHelper, const std::uint8_t* readOnly, StreamHandle entryStream,
                           bool isRoot, bool skipScan, std::uint64_t firstIndex)
    : nameHelper_(&nameHelper), readOnly_(readOnly), entryStream_(std::move(entryStream)), isRoot_(isRoot),
      firstIndex_(firstIndex != static_cast<std::uint64_t>(-1) ? firstIndex : isRoot ? 0 : 2)
{
    Core::TraceScope scope(kClass, "ctor");
    if (!skipScan)
        traverse(entryStream_, firstIndex_, false);
}

FatDirectory::~FatDirectory() = default;

FatDirectoryEntryStream& FatDirectory::stream() const
{
    return *entryStream_->get();
}

void FatDirectory::directoryFound(const StreamHandle&, std::uint64_t index, std::uint32_t longNameCount)
{
    indexEntry(index, longNameCount);
}

void FatDirectory::fileFound(const StreamHandle&, std::uint64_t index, std::uint32_t longNameCount)
{
    indexEntry(index, longNameCount);
}

// A label record in a subdirectory is ignored. If the root has several, the last one reported is
// kept.
void FatDirectory::volumeLabelFound(const StreamHandle&, std::uint64_t index)
{
    if (isRoot_)
        labelIndex_ = index;
}

// The entry goes into entries_ first because getLongName takes the record count from there.
// emplace keeps an existing key, so of two entries with the same name the first one indexed is
// found.
void FatDirectory::indexEntry(std::uint64_t index, std::uint32_t longNameCount)
{
    entries_.emplace(index, longNameCount);
    shortNames_.emplace(getShortNameIndexed(index), index);
    if (longNameCount > 0)
        longNames_.emplace(upperLongName(getLongName(index)), index);
}

// Deletes and renames use this too, so the key they erase is formed the same way as the key that
// was stored. Only a corrupt-metadata error leads to the second conversion.
std::string FatDirectory::getShortNameIndexed(std::uint64_t index)
{
    try {
        return getShortName(index);
    } catch (const XFatError& error) {
        if (error.getStatus().code() != FilesystemStatus::fsCorruptMetaData)
            throw;
    }
    // One bad record does not hide the rest of the directory.
    writeClassLog(kClass, 1, "An entry with an invalid short name is indexed as stored\n");
    std::uint8_t name[FatNameHelper::kStoredLength];
    FatDirectoryRecordView(stream().getEntry(index)).getName(name);
    return nameHelper_->convertShortNameFromStorageFormat(name, true, false);
}

// Erases a name only if it points to this entry. If entries 4 and 9 share a name, the map holds 4,
// and deleting 9 must leave that key in place.
template <typename Key>
void FatDirectory::eraseName(std::map<Key, std::uint64_t>& names, const Key& name, std::uint64_t index)
{
    const auto found = names.find(name);
    if (found != names.end() && found->second == index)
        names.erase(found);
}

std::u16string FatDirectory::upperLongName(const std::u16string& name) const
{
    return nameHelper_->getUpperCaseLongName(nameHelper_->trimLongName(name));
}

std::uint8_t* FatDirectory::getEntry(std::uint64_t index)
{
    return stream().getEntry(index);
}

std::uint64_t FatDirectory::getEntryCount()
{
    return stream().getEntryCount();
}

// Leaves the maps alone, so it suits changes of attributes, times, size or cluster, but not of the
// name.
void FatDirectory::updateEntry(std::uint64_t index, const std::uint8_t* record)
{
    Core::TraceScope scope(kClass, "updateEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    stream().updateEntry(index, record);
}

void FatDirectory::flush()
{
    Core::TraceScope scope(kClass, "flush");
    stream().flush();
}

std::uint32_t FatDirectory::getDirectoryCluster()
{
    return isRoot_ ? 0 : stream().getFirstCluster();
}

std::uint64_t FatDirectory::getNextEntryIndex(std::uint64_t index) const
{
    const auto found = entries_.lower_bound(index);
    return found == entries_.end() ? kNotFound : found->first;
}

std::uint64_t FatDirectory::getLongNameCount(std::uint64_t index) const
{
    const auto found = entries_.find(index);
    return found == entries_.end() ? 0 : found->second;
}

std::u16string FatDirectory::getLongName(std::uint64_t index)
{
    Core::TraceScope scope(kClass, "getLongName");
    const auto found = entries_.find(index);
    if (found == entries_.end() || found->second == 0)
        return {};
    return nameHelper_->trimLongName(
        FatDirectoryEntryStreamTraverser::getLongName(entryStream_, index, static_cast<std::uint32_t>(found->second)));
}

std::string FatDirectory::getShortName(std::uint64_t index)
{
    Core::TraceScope scope(kClass, "getShortName");
    std::uint8_t name[FatNameHelper::kStoredLength];
    FatDirectoryRecordView(stream().getEntry(index)).getName(name);
    return nameHelper_->convertShortNameFromStorageFormat(name, true, firstIndex_ != 0);
}

std::uint64_t FatDirectory::getNameEntryIndex(const std::u16string& name)
{
    Core::TraceScope scope(kClass, "getNameEntryIndex");
    checkValidLongName(name);
    return findEntry(upperLongName(name));
}

// An entry with only a short name has no key in longNames_, hence the second lookup. It is skipped
// when the conversion lost something, as the result could match an unrelated file.
std::uint64_t FatDirectory::findEntry(const std::u16string& upper)
{
    Core::TraceScope scope(kClass, "findEntry");
    const auto longFound = longNames_.find(upper);
    if (longFound != longNames_.end())
        return longFound->second;
    bool lossy = false;
    const std::string shortName = nameHelper_->getEquivalentShortName(upper, true, &lossy);
    if (lossy || !nameHelper_->isValidShortName(shortName, true))
        return kNotFound;
    const auto shortFound = shortNames_.find(shortName);
    return shortFound == shortNames_.end() ? kNotFound : shortFound->second;
}

void FatDirectory::checkValidLongName(const std::u16string& name) const
{
    if (!nameHelper_->isValidLongName(name))
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectory", 559), FilesystemStatus::fsInvalidPath);
}

void FatDirectory::checkValidShortName(const std::string& name, bool dotted) const
{
    if (!nameHelper_->isValidShortName(name, dotted))
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectory", 566), FilesystemStatus::fsInvalidPath);
}

// Long and short names share one namespace, so both maps are searched. A hit on except, the entry
// being renamed, does not count: with except 5, a short-name hit on 5 goes on to the long names,
// and a hit on 9 there still makes the name taken.
bool FatDirectory::checkShortNameFree(const std::string& shortName, bool raise, std::uint64_t except)
{
    std::uint64_t index = kNotFound;
    const auto found = shortNames_.find(shortName);
    if (found != shortNames_.end())
        index = found->second;
    if (index == kNotFound || index == except) {
        index = kNotFound;
        const std::u16string longName = nameHelper_->getEquivalentLongName(shortName);
        if (nameHelper_->isValidCanonicalLongName(longName)) {
            const auto longFound = longNames_.find(longName);
            if (longFound != longNames_.end())
                index = longFound->second;
        }
    }
    if (index == kNotFound || index == except)
        return true;
    if (raise)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectory", 583), FilesystemStatus::fsAlreadyExists);
    return false;
}

// findEntry covers both maps, so a long name can also clash with another entry's short name.
bool FatDirectory::checkLongNameFree(const std::u16string& upper, bool raise, std::uint64_t except)
{
    const std::uint64_t index = findEntry(upper);
    if (index == kNotFound || index == except)
        return true;
    if (raise)
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectory", 597), FilesystemStatus::fsAlreadyExists);
    return false;
}

// Uses the plain basis if it needs no tail and is free, otherwise the lowest free numeric tail. An
// empty result means that all 999999 are taken; the callers turn it into fsAlreadyExists.
std::string FatDirectory::generateShortName(const std::u16string& longName, std::uint64_t except)
{
    Core::TraceScope scope(kClass, "generateShortName");
    bool needsTail = false;
    const std::string basis = nameHelper_->formBasisName(nameHelper_->trimLongName(longName), needsTail);
    if (!needsTail && checkShortNameFree(basis, false, except))
        return basis;
    for (unsigned long n = 1; n <= 999999; ++n) {
        std::string candidate = nameHelper_->formNameWithNumericTail(basis, n);
        if (checkShortNameFree(candidate, false, except))
            return candidate;
    }
    return {};
}

// Returns the first index of count free records in a row; count must be at least 1. With count 3,
// free records 5, 6 and 7 give 7 - 3 + 1 = 5.
std::uint64_t FatDirectory::findFreeEntries(std::uint64_t count)
{
    Core::TraceScope scope(kClass, "findFreeEntries");
    const std::uint64_t n = stream().getEntryCount();
    std::uint64_t run = 0;
    for (std::uint64_t i = firstIndex_; i < n; ++i) {
        if (FatDirectoryRecordView(stream().getEntry(i)).isFree()) {
            if (++run == count)
                return i - count + 1;
        } else {
            run = 0;
        }
    }
    // Here run counts the free records at the very end, and the result starts with them. With n
    // 64, count 3 and 2 free at the end, 1 record is appended and 62 is returned.
    stream().appendEntries(count - run);
    return n - run;
}

// The name runs backwards from the short record: part 1 directly before it, the last part furthest
// away. The slots must be free or the entry's own, and checksum must be that of the short name as
// stored, since it ties the two together.
void FatDirectory::writeLongNameEntries(std::uint64_t shortIndex, const std::u16string& longName,
                                        std::uint8_t checksum)
{
    const std::uint64_t count = longNameRecordCount(longName);
    for (std::uint64_t i = 0; i < count; ++i) {
        Record record{};
        FatLongNameRecordView view(record.data());
        view.initialise();
        view.setChecksum(checksum);
        char16_t units[FatLongNameRecordView::kUnitsPerRecord];
        for (std::uint32_t u = 0; u < FatLongNameRecordView::kUnitsPerRecord; ++u) {
            const std::uint64_t at = i * FatLongNameRecordView::kUnitsPerRecord + u;
            // A name that does not fill its last record gets one null, then 0xFFFF. For 15 units,
            // the second record holds units 13 and 14, the null and ten 0xFFFF; a 13-unit name
            // gets no null.
            units[u] = at < longName.size() ? longName[at] : at == longName.size() ? u'\0' : u'\xFFFF';
        }
        view.setUnicodeChars(units);
        view.setSequenceNumber(static_cast<std::uint8_t>(i + 1));
        view.setLast(i + 1 == count);
        stream().updateEntry(shortIndex - i - 1, record.data());
    }
}

// Changes only the caller's buffer, which still has to be written. The returned checksum is for
// the long-name records that go with this name.
std::uint8_t FatDirectory::storeShortName(std::uint8_t* record, const std::string& shortName) const
{
    std::uint8_t stored[FatNameHelper::kStoredLength];
    nameHelper_->convertShortNameToStorageFormat(shortName, stored);
    FatDirectoryRecordView view(record);
    view.setName(stored);
    return view.checksum();
}

void FatDirectory::markEntryDeleted(std::uint64_t index)
{
    Record record;
    std::memcpy(record.data(), stream().getEntry(index), record.size());
    FatDirectoryRecordView(record.data()).markDeleted();
    stream().updateEntry(index, record.data());
}

// The second condition keeps index - k from passing below zero: index 2 with count 5 frees records
// 1 and 0.
void FatDirectory::deleteLongNameEntries(std::uint64_t index, std::uint64_t count)
{
    for (std::uint64_t k = 1; k <= count && k <= index; ++k)
        markEntryDeleted(index - k);
}

// Moves the short record alone; long-name records and maps are left to the caller. The copy is
// written before the old slot is cleared, so the stream holds the record throughout.
void FatDirectory::moveEntry(std::uint64_t from, std::uint64_t to)
{
    Record record;
    std::memcpy(record.data(), stream().getEntry(from), record.size());
    stream().updateEntry(to, record.data());
    const Record cleared = clearedRecord();
    stream().updateEntry(from, cleared.data());
}

// Both names are checked before anything is written, so a clash or a bad name leaves the directory
// as it was. The template supplies the other fields; its name is overwritten.
std::uint64_t FatDirectory::addEntry(const std::u16string& longName, const std::string& shortName,
                                     const std::uint8_t* templateRecord)
{
    Core::TraceScope scope(kClass, "addEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    std::u16string upper;
    if (!longName.empty()) {
        checkValidLongName(longName);
        upper = upperLongName(longName);
        checkLongNameFree(upper, true, kNotFound);
    }
    if (!shortName.empty()) {
        checkValidShortName(shortName, true);
        checkShortNameFree(shortName, true, kNotFound);
    }
    const std::uint64_t k = longNameRecordCount(longName);
    const std::string storedShort =
        !longName.empty() && shortName.empty() ? generateShortName(longName, kNotFound) : shortName;
    if (storedShort.empty())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsAlreadyExists, "Every numeric tail of the name is taken");
    // The run holds the long-name records first, then the short one. A 20-unit name needs 2 + 1
    // records; if the run starts at 5, the short record goes to 7 and the name to 6 and 5.
    const std::uint64_t shortIndex = findFreeEntries(k + 1) + k;
    Record record;
    std::memcpy(record.data(), templateRecord, record.size());
    const std::uint8_t checksum = storeShortName(record.data(), storedShort);
    stream().updateEntry(shortIndex, record.data());
    if (!longName.empty())
        writeLongNameEntries(shortIndex, longName, checksum);
    entries_.emplace(shortIndex, k);
    shortNames_.emplace(storedShort, shortIndex);
    if (!longName.empty())
        longNames_.emplace(upper, shortIndex);
    return shortIndex;
}

// Removes records and names only; the entry's clusters are not released here.
void FatDirectory::deleteEntry(std::uint64_t index)
{
    Core::TraceScope scope(kClass, "deleteEntry");
    FatReadOnlyEnforcer::check(readOnly_);
    const auto found = entries_.find(index);
    if (found == entries_.end())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsDoesNotExist);
    // Both names are read first: in FAT a deletion overwrites the first byte of the short name,
    // and getLongName needs the entry still in entries_.
    const std::string oldShort = getShortNameIndexed(index);
    const std::u16string oldLong = getLongName(index);
    markEntryDeleted(index);
    if (!oldLong.empty())
        deleteLongNameEntries(index, found->second);
    entries_.erase(found);
    eraseName(shortNames_, oldShort, index);
    if (!oldLong.empty())
        eraseName(longNames_, upperLongName(oldLong), index);
}

// An empty name drops the long name and keeps the short one. Otherwise the entry stays at its
// index if the new name needs no more records than the old one had.
std::uint64_t FatDirectory::updateEntryLongName(std::uint64_t index, const std::u16string& longName)
{
    Core::TraceScope scope(kClass, "updateEntryLongName");
    FatReadOnlyEnforcer::check(readOnly_);
    const auto found = entries_.find(index);
    if (found == entries_.end())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsDoesNotExist);
    std::u16string upper;
    if (!longName.empty()) {
        checkValidLongName(longName);
        upper = upperLongName(longName);
        checkLongNameFree(upper, true, index);
    }
    const std::u16string oldLong = getLongName(index);
    const std::string oldShort = getShortNameIndexed(index);
    const std::uint64_t oldCount = found->second;
    // A change of case only keeps the 8.3 name.
    const bool caseOnly =
        !longName.empty() &&
        upper == (oldLong.empty() ? upperLongName(nameHelper_->getEquivalentLongName(oldShort)) : upperLongName(oldLong));
    // Freed before the search below, so its run can include these records. With index 10, 3 old
    // records and 2 new ones, 9, 8 and 7 are freed, 9 and 8 are written again and 7 stays free.
    if (!oldLong.empty())
        deleteLongNameEntries(index, oldCount);
    const std::uint64_t k = longNameRecordCount(longName);
    std::uint64_t newIndex = index;
    if (oldCount < k) {
        newIndex = findFreeEntries(k + 1) + k;
        moveEntry(index, newIndex);
    }
    std::string newShort = oldShort;
    if (!longName.empty()) {
        if (!caseOnly)
            newShort = generateShortName(longName, kNotFound);
        if (newShort.empty())
            raiseFatError(TOVRA_HERE, FilesystemStatus::fsAlreadyExists, "Every numeric tail of the name is taken");
        Record record;
        std::memcpy(record.data(), stream().getEntry(newIndex), record.size());
        const std::uint8_t checksum = storeShortName(record.data(), newShort);
        stream().updateEntry(newIndex, record.data());
        writeLongNameEntries(newIndex, longName, checksum);
    }
    entries_.erase(index);
    entries_[newIndex] = k;
    // Here and for the long name, the old key is erased before the new one is added, because the
    // two can be equal and emplace would then keep the old index.
    if (newShort != oldShort || newIndex != index) {
        eraseName(shortNames_, oldShort, index);
        shortNames_.emplace(newShort, newIndex);
    }
    if (!oldLong.empty())
        eraseName(longNames_, upperLongName(oldLong), index);
    if (!longName.empty())
        longNames_.emplace(upper, newIndex);
    return newIndex;
}

// The entry keeps its index but loses its long name: those records carry a checksum of the old
// short name and would no longer match.
void FatDirectory::updateEntryShortName(std::uint64_t index, const std::string& shortName)
{
    Core::TraceScope scope(kClass, "updateEntryShortName");
    FatReadOnlyEnforcer::check(readOnly_);
    const auto found = entries_.find(index);
    if (found == entries_.end())
        raiseFatError(TOVRA_HERE, FilesystemStatus::fsDoesNotExist);
    checkValidShortName(shortName, true);
    checkShortNameFree(shortName, true, index);
    const std::u16string oldLong = getLongName(index);
    const std::string oldShort = getShortNameIndexed(index);
    Record record;
    std::memcpy(record.data(), stream().getEntry(index), record.size());
    storeShortName(record.data(), shortName);
    // The name is in upper case as given: no flag lowers it.
    FatDirectoryRecordView(record.data()).setCaseFlags(0);
    stream().updateEntry(index, record.data());
    if (!oldLong.empty())
        deleteLongNameEntries(index, found->second);
    eraseName(shortNames_, oldShort, index);
    shortNames_.emplace(shortName, index);
    if (!oldLong.empty()) {
        eraseName(longNames_, upperLongName(oldLong), index);
        found->second = 0;
    }
}

// The maps decide, not the records. By default a subdirectory's scan starts behind . and .., and a
// label is kept apart, so none of these makes a directory count as non-empty.
void FatDirectory::checkDeleteable()
{
    Core::TraceScope scope(kClass, "checkDeleteable");
    FatReadOnlyEnforcer::check(readOnly_);
    if (!entries_.empty())
        raiseFatError(Core::SourceLocation("src/Filesystem/FatDirectory", 499), FilesystemStatus::fsDirectoryNotEmpty);
}

std::string FatDirectory::getVolumeLabel()
{
    Core::TraceScope scope(kClass, "getVolumeLabel");
    if (labelIndex_ == kNotFound)
        return {};
    std::uint8_t name[FatNameHelper::kStoredLength];
    FatDirectoryRecordView(stream().getEntry(labelIndex_)).getName(name);
    return nameHelper_->convertLabelFromStorageFormat(name);
}

// An existing label record is copied first so that its other fields survive. A new one starts
// cleared, and setName replaces the free marker in its first byte.
void FatDirectory::setVolumeLabel(const std::string& label)
{
    Core::TraceScope scope(kClass, "setVolumeLabel");
    FatReadOnlyEnforcer::check(readOnly_);
    checkValidShortName(label, false);
    std::uint64_t index = labelIndex_;
    Record record = clearedRecord();
    if (index == kNotFound) {
        index = findFreeEntries(1);
        FatDirectoryRecordView(record.data()).setVolumeLabel();
    } else {
        std::memcpy(record.data(), stream().getEntry(index), record.size());
    }
    std::uint8_t stored[FatNameHelper::kStoredLength];
    nameHelper_->convertShortNameToStorageFormat(label, stored);
    FatDirectoryRecordView(record.data()).setName(stored);
    stream().updateEntry(index, record.data());
    labelIndex_ = index;
}

void FatDirectory::deleteVolumeLabel()
{
    Core::TraceScope scope(kClass, "deleteVolumeLabel");
    FatReadOnlyEnforcer::check(readOnly_);
    if (labelIndex_ == kNotFound)
        return;
    markEntryDeleted(labelIndex_);
    labelIndex_ = kNotFound;
}

} // namespace Tovra::Filesystem
