#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileDeletionRecord.h"

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"

#include <algorithm>

namespace Tovra {

using std::find;

NtfsFileDeletionRecord::NtfsFileDeletionRecord(std::uint64_t mainMftno, std::int32_t totalFileEntries)
    : mMftnoList{mainMftno}, mTotalFileEntriesForRecord(totalFileEntries)
{
}

std::uint64_t NtfsFileDeletionRecord::getMainMftno() const
{
    TOVRA_REQUIRE(!mMftnoList.empty());
    return mMftnoList.front();
}

void NtfsFileDeletionRecord::addChildMftno(std::uint64_t childMftno)
{
    TOVRA_REQUIRE(find(mMftnoList.begin(), mMftnoList.end(), childMftno) == mMftnoList.end());
    mMftnoList.push_back(childMftno);
}

void NtfsFileDeletionRecord::addFileDeletionEntries(const std::vector<FileDeletionEntry>& entries)
{
    mFileDeletionEntries.insert(mFileDeletionEntries.end(), entries.begin(), entries.end());
    if (static_cast<std::int64_t>(mFileDeletionEntries.size()) > mTotalFileEntriesForRecord)
        mTotalFileEntriesForRecord = static_cast<std::int32_t>(mFileDeletionEntries.size());
}

void NtfsFileDeletionRecord::addFileDeletionEntry(const FileDeletionEntry& entry)
{
    addFileDeletionEntries({entry});
}

bool NtfsFileDeletionRecord::hasFileDeletionEntry(const FileDeletionEntry& entry) const
{
    return std::any_of(mFileDeletionEntries.begin(), mFileDeletionEntries.end(),
                       [&](const FileDeletionEntry& listed) { return listed.equals(entry); });
}

bool NtfsFileDeletionRecord::isComplete() const
{
    return static_cast<std::int64_t>(mFileDeletionEntries.size()) == mTotalFileEntriesForRecord;
}

const NtfsFileDeletionRecord::ObjectId& NtfsFileDeletionRecord::getObjectId() const
{
    TOVRA_REQUIRE(hasValidObjectId());
    return mObjectId;
}

void NtfsFileDeletionRecord::setObjectId(const ObjectId& id)
{
    mObjectId = id;
    mHasObjectId = true;
}

} // namespace Tovra
