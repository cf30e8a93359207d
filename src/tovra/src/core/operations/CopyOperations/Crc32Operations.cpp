#include "tovra/src/core/operations/CopyOperations/Crc32Operations.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "Utilities/Settings/SettingKeys.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/operations/CopyOperations/PartitionLoop.h"
#include "tovra/src/core/drivers/Fat/Driver/DcFat.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/targets/Locking/VolumesLocker.h"

#include <cstdio>
#include <string>

namespace Tovra {

namespace {

// The whole disk, or the one partition the switches chose.
void listPass(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list, bool wholeDisk)
{
    if (wholeDisk || source.get(Utilities::Keys::kFlagImageRaw)) {
        ProcessAllPartitions(engine, source, list);
        return;
    }
    const std::int32_t number = cloneArguments().sourcePartition;
    if (number < 1 || static_cast<std::size_t>(number) > source.getPartitionCount())
        raiseUsageError(static_cast<int>(ERROR_SOURCE_PARTITION_NOT_FOUND), static_cast<int>(number),
                        source.getName().c_str());
    source.setProgressDone(0);
    const auto index = static_cast<std::size_t>(number - 1);
    CopyPartition(engine, source, list, index, index);
}

// A message box, or in sure mode the title on the status line.
void showCompletion(CloneEngineCalls& engine, std::uint32_t titleId, const std::string& text)
{
    if (engineRunFlags().sureMode) {
        engine.displayMessage(titleId);
        return;
    }
    const std::string title = getMessageText(titleId);
    engine.askQuestion(title.c_str(), text.c_str());
}

void created(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list)
{
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(MSG_GENERATED_ASCII_CRC32_FILE).c_str(),
                  list.getListName().c_str());
    showCompletion(engine, MSG_CRC32_COMPLETE, text);
    source.set(Utilities::Keys::kFlagGenCRC32File, false);
}

void verified(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list, std::uint32_t titleId)
{
    const unsigned differences = list.getDifferences();
    char text[kFormatBufferSize];
    std::snprintf(text, sizeof text, getMessageText(ERROR_FOUND_DIFFERENCES).c_str(), differences);
    showCompletion(engine, titleId, text);
    source.set(Utilities::Keys::kFlagVfyCRC32File, false);
    if (cloneArguments().commandLineOperation && differences != 0)
        raiseUsageError(static_cast<int>(ERROR_BATCH_CRC32_FAIL));
}

} // namespace

bool crc32Disk(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list, bool create, bool wholeDisk,
               std::uint32_t messageId, const char* statisticsName)
{
    Core::TraceScope scope("TovraClonerImpl", "crc32Disk");
    // The drivers read the volumes as they lie on the disk, not as the
    // file-access layer last saw them.
    const std::int32_t chosen = cloneArguments().sourcePartition;
    const bool onePartition = !wholeDisk && !source.get(Utilities::Keys::kFlagImageRaw) && chosen >= 1 &&
                              static_cast<std::size_t>(chosen) <= source.getPartitionCount();
    if (!onePartition)
        removeFilesystemsOnDisk(source, kSourceDisk, false);
    else
        removeFilesystemsOnPartition(
            source, static_cast<std::uint64_t>(source.getPartition(static_cast<std::size_t>(chosen - 1)).firstSector),
            false);
    // A list of a volume that is written meanwhile matches none of its
    // states: the volumes read are locked (or snapshotted) as for a capture.
    const std::uint32_t current = source.getCurrentVolume();
    if (onePartition)
        source.setCurrentVolume(static_cast<std::uint32_t>(chosen - 1));
    VolumesLocker lock(&source, nullptr, onePartition, legacyRunFlags().snapshotMode);
    if (onePartition)
        source.setCurrentVolume(current);
    if (!lock.allLocked())
        return false;
    if (!create) {
        DcFat opener(&source, &list, &engine);
        if (!opener.CRC32OpenFiles())
            return false;
    }
    engine.displayMessage(MSG_CHECKING_DIRECTORY_STRUCTURES);
    source.setIndexing(0);
    source.setProgressTotal(1);
    source.setCheckPass(true);
    listPass(engine, source, list, wholeDisk);
    source.setCheckPass(false);
    source.getDriveRecord().estimatedUsed = source.getProgressTotal();
    engine.displayMessage(messageId, list.getListName().c_str());

    const bool noWrite = source.get(Utilities::Keys::kNoWrite);
    source.set(Utilities::Keys::kNoWrite, true);
    source.setIndexing(1);
    source.set(Utilities::Keys::kFlagCRC32Pass, true);
    source.set(create ? Utilities::Keys::kFlagGenCRC32File : Utilities::Keys::kFlagVfyCRC32File, true);
    listPass(engine, source, list, wholeDisk);

    engine.paintPercentCopied();
    list.closeFiles();
    source.setProgressDone(source.getProgressTotal());
    engine.paintPercentCopied();
    source.set(Utilities::Keys::kNoWrite, noWrite);
    source.set(Utilities::Keys::kFlagCRC32Pass, false);
    generateStatisticalLog(statisticsName);
    return true;
}

void CRC32DiskCreate(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list)
{
    Core::TraceScope scope("TovraClonerImpl", "CRC32DiskCreate");
    if (crc32Disk(engine, source, list, true, true, MSG_GENERATING_ASCII_CRC32_FILE, "CRC32CreateFromDisk"))
        created(engine, source, list);
}

void CRC32DiskVerify(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list)
{
    Core::TraceScope scope("TovraClonerImpl", "CRC32DiskVerify");
    if (crc32Disk(engine, source, list, false, true, MSG_VERIFYING_ASCII_CRC32_FILE, "CRC32VerifyDisk"))
        verified(engine, source, list, MSG_DISK_VERIFY_COMPLETE);
}

void CRC32PartCreate(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list)
{
    Core::TraceScope scope("TovraClonerImpl", "CRC32PartCreate");
    if (crc32Disk(engine, source, list, true, false, MSG_GENERATING_ASCII_CRC32_FILE, "CRC32CreateFromPartition"))
        created(engine, source, list);
}

void CRC32PartVerify(CloneEngineCalls& engine, ClonePoint& source, CRCImage& list)
{
    Core::TraceScope scope("TovraClonerImpl", "CRC32PartVerify");
    if (crc32Disk(engine, source, list, false, false, MSG_VERIFYING_ASCII_CRC32_FILE, "CRC32VerifyPartition"))
        verified(engine, source, list, MSG_PARTITION_VERIFY_COMPLETE);
}

} // namespace Tovra
