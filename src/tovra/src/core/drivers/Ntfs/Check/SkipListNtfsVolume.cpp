#include "tovra/src/core/drivers/Ntfs/Check/SkipListNtfsVolume.h"

#include "Core/Ucs2.h"
#include "Utilities/Codecs/Glob.h"
#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>

namespace Tovra::Ntfs {

namespace {
constexpr std::int64_t kRootRecord = 5;
}

SkipListNtfsVolume::SkipListNtfsVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
    : driver_(driver), vol_(vol)
{
}

bool SkipListNtfsVolume::readRootRecord()
{
    if (!vol_ || vol_->mftrecordsize == 0)
        return false;
    root_ = std::make_unique<std::uint8_t[]>(vol_->mftrecordsize);
    rootRead_ = NTFSReadMFT(driver_, vol_, kRootRecord, root_.get());
    return rootRead_;
}

std::optional<std::uint64_t> SkipListNtfsVolume::findInRoot(const std::string& name)
{
    std::int64_t record = 0;
    if (!rootRead_ || !NTFSGetDirByName(driver_, vol_, root_.get(), name.c_str(), name.size(), record))
        return std::nullopt;
    return static_cast<std::uint64_t>(record);
}

bool SkipListNtfsVolume::findMatching(const std::string& directory, bool (*matches)(const std::u16string& upperName),
                                      std::vector<std::uint64_t>& records)
{
    const auto found = findInRoot(directory);
    if (!found)
        return false;
    auto folder = std::make_unique<std::uint8_t[]>(vol_->mftrecordsize);
    if (!NTFSReadMFT(driver_, vol_, static_cast<std::int64_t>(*found), folder.get()))
        return false;
    Utilities::Glob all(u"*", true);
    std::vector<std::int64_t> entries;
    if (!NTFSGetDirByPattern(driver_, vol_, folder.get(), all, entries))
        return false;
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    auto record = std::make_unique<std::uint8_t[]>(vol_->mftrecordsize);
    for (const std::int64_t entry : entries) {
        // An unreadable entry only leaves the list shorter.
        if (!NTFSReadMFT(driver_, vol_, entry, record.get()))
            continue;
        std::uint16_t flags = 0;
        const std::string name = readMFTFilename(driver_, vol_, entry, flags);
        std::u16string upper(name.begin(), name.end());
        ExtLib::ucs2ToUpperInPlace(upper);
        if (!upper.empty() && matches(upper))
            records.push_back(static_cast<std::uint64_t>(entry));
    }
    return true;
}

void setupExclusionList(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    SkipListNtfsVolume volume(driver, vol);
    Tovra::setupExclusionList(volume);
}

} // namespace Tovra::Ntfs
