#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/destination/FilePreservation/PreservationMessageIds.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageText.h"
#include "Utilities/Settings/SettingKeys.h"

#include <Poco/Util/AbstractConfiguration.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>

namespace Tovra {

namespace {

void requireConfiguration(const Utilities::ConfigurationRef& configuration)
{
    TOVRA_ASSERT(configuration);
}

bool isEntryNumber(const std::string& key)
{
    return !key.empty() && key.size() < 10 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entry numbers under "Preserve.Files" in ascending order; a key that is
// no number is an entry of an older store, keyed by its path.
std::vector<std::string> fileKeys(const Utilities::ConfigurationRef& configuration)
{
    Poco::Util::AbstractConfiguration::Keys keys;
    configuration.get()->keys(Utilities::Keys::kPreserveFiles, keys);
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        if (isEntryNumber(a) != isEntryNumber(b))
            return isEntryNumber(a);
        return isEntryNumber(a) && std::atol(a.c_str()) < std::atol(b.c_str());
    });
    return keys;
}

} // namespace

ProtectedFilesError::ProtectedFilesError(const Core::SourceLocation& location, int id, std::string message)
    : Core::XRuntime(location, std::make_shared<Core::ErrorString>("")), messageId(id), text(std::move(message))
{
}

std::ostream& ProtectedFilesError::describe(std::ostream& out) const
{
    out << "ProtectedFiles error\n";
    return Core::XRuntime::describe(out);
}

Utilities::DateTime VirtualPartitionDirectoryEntry::getModifiedDateTime()
{
    const auto seconds = static_cast<std::uint64_t>(std::time(nullptr));
    return Utilities::DateTime(Utilities::DateTime::kUnixEpoch + seconds * Utilities::DateTime::kUnitsPerSecond);
}

ProtectedFiles::ProtectedFiles(Utilities::ConfigurationRef configuration, ClonePoint& source, ClonePoint& destination)
    : mSourcePoint(&source), mDestinationPoint(&destination)
{
    reset();
    readPreserveSettings(configuration);
}

ProtectedFiles::~ProtectedFiles() = default;

void ProtectedFiles::reset()
{
    mPreserveEntries.clear();
    mBlackedOutRanges.clear();
    mPartitions.clear();
    mSharedClusters.clear();
    mDirectoryCache.clear();
    mRecoveryFilesystem.reset();
    mDestinationVolume = -1;
    mRestorableCount = 0;
    mEntryCount = 0;
    mVirtualPartitionStart = 0;
    mVirtualPartitionLength = 0;
    mVirtualPartitionCurrentStart = 0;
    mHasVirtualPartition = false;
    mPreprocessed = false;
    mFilesMoved = false;
    mNameTraits.reset();
    mContainingPartition = nullptr;
    mImageOnDestination = false;
    mImagePosition = 0;
}

void ProtectedFiles::readPreserveSettings(const Utilities::ConfigurationRef& configuration)
{
    Core::TraceScope scope("ProtectedFiles", "readPreserveSettings");
    requireConfiguration(configuration);
    for (const std::string& key : fileKeys(configuration)) {
        std::string path;
        bool mustExist = false;
        std::string restorePath;
        if (isEntryNumber(key)) {
            const int index = std::atoi(key.c_str());
            path = configuration.get(Utilities::Keys::kPreserveFilePath.at(index));
            mustExist = configuration.get(Utilities::Keys::kPreserveFileMustExist.at(index));
            restorePath = configuration.get(Utilities::Keys::kPreserveFileRestorePath.at(index));
        } else {
            const std::string view = std::string(Utilities::Keys::kPreserveFiles) + "." + key + ".";
            path = key;
            mustExist = configuration.getBool(view + "MustExist", false);
            restorePath = configuration.getString(view + "RestorePath", "");
        }
        if (!path.empty())
            addPreserveEntry(path, restorePath, true, false, false, mustExist);
    }
    mDestinationVolume = configuration.get(Utilities::Keys::kPreserveDestVol) - 1;
    mDeleteImage = configuration.get(Utilities::Keys::kPreserveImage) == "Delete";
    mKeepRecoveredImage = configuration.get(Utilities::Keys::kPreserveRecoveredImage) != "Delete";
}

void ProtectedFiles::addPreserveEntry(const std::string& path, const std::string& restorePath, bool restore,
                                      bool isImageSpan, bool isImageFile, bool mustExist)
{
    mPreserveEntries.push_back({path, restorePath, restore, isImageSpan, isImageFile, mustExist});
}

void ProtectedFiles::setPreserveFileSetting(Utilities::ConfigurationRef configuration, const std::string& path,
                                            const std::string& restorePath, bool mustExist)
{
    requireConfiguration(configuration);
    // The path is a value, so a "." in it cuts nothing; a path given again
    // replaces its entry.
    const std::vector<std::string> keys = fileKeys(configuration);
    int index = static_cast<int>(keys.size());
    for (const std::string& key : keys) {
        if (isEntryNumber(key) &&
            configuration.get(Utilities::Keys::kPreserveFilePath.at(std::atoi(key.c_str()))) == path)
            index = std::atoi(key.c_str());
    }
    configuration.set(Utilities::Keys::kPreserveFilePath.at(index), path);
    configuration.set(Utilities::Keys::kPreserveFileMustExist.at(index), mustExist);
    configuration.set(Utilities::Keys::kPreserveFileRestorePath.at(index), restorePath);
}

void ProtectedFiles::setPreserveDestination(Utilities::ConfigurationRef configuration, int volume)
{
    requireConfiguration(configuration);
    configuration.set(Utilities::Keys::kPreserveDestVol, volume);
}

void ProtectedFiles::setImageDeletion(Utilities::ConfigurationRef configuration)
{
    requireConfiguration(configuration);
    configuration.set(Utilities::Keys::kPreserveImage, std::string("Delete"));
}

void ProtectedFiles::setRecoveredImageDisposition(Utilities::ConfigurationRef configuration, bool keep)
{
    requireConfiguration(configuration);
    configuration.set(Utilities::Keys::kPreserveRecoveredImage, std::string(keep ? "Keep" : "Delete"));
}

bool readPreserveList(const Utilities::ConfigurationRef& configuration)
{
    requireConfiguration(configuration);
    return configuration.get(Utilities::Keys::kPreserveRecoveredImage) == "Keep";
}

void ProtectedFiles::addBlackedOutRange(std::int64_t start, std::int64_t count)
{
    if (count > 0)
        mBlackedOutRanges.emplace(start + count, std::make_pair(start, count));
}

bool ProtectedFiles::getIntersectionWithBlackedOutRanges(std::int64_t start, std::int64_t count, std::int64_t& outStart,
                                                         std::int64_t& outCount) const
{
    const auto found = mBlackedOutRanges.upper_bound(start);
    if (found == mBlackedOutRanges.end())
        return false;
    const std::int64_t first = std::max(start, found->second.first);
    const std::int64_t end = std::min(start + count, found->first);
    if (first >= end)
        return false;
    outStart = first;
    outCount = end - first;
    return true;
}

bool ProtectedFiles::intersectsWithBlackedOutRanges(std::int64_t start, std::int64_t count) const
{
    std::int64_t s = 0;
    std::int64_t c = 0;
    return getIntersectionWithBlackedOutRanges(start, count, s, c);
}

void ProtectedFiles::releaseBlackedOutRange(std::int64_t start, std::int64_t count)
{
    mBlackedOutRanges.erase(start + count);
}

void ProtectedFiles::showStatus(std::uint32_t messageId, const std::string& argument)
{
    const std::string text = getMessageText(messageId);
    char line[kStatusBufferSize];
    std::snprintf(line, sizeof line, text.c_str(), argument.c_str());
    DebugPrintf("%s\n", line);
    showStatusOrConsole(line);
}

void ProtectedFiles::clearStatus()
{
    getInterfaceCallback().clearStatusMessage();
}

} // namespace Tovra
