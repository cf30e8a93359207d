#include "tovra/src/core/drivers/NtfsFileOperations/TovraNtfsFileOperationProgressReporter.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/MessageIds/NtfsFileOperationMessageIds.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include <string>

namespace Tovra {


namespace {

constexpr const char kClassName[] = "TovraNtfsFileOperationProgressReporter";

// The name as ASCII: units beyond ASCII become '?'.
std::string asciiName(const std::u16string& name)
{
    std::string text;
    text.reserve(name.size());
    for (char16_t unit : name)
        text += unit < 0x80 ? static_cast<char>(unit) : '?';
    return text;
}

} // namespace

TovraNtfsFileOperationProgressReporter::TovraNtfsFileOperationProgressReporter(ClonePoint* point, bool isCheck,
                                                                               std::int64_t sectorSize)
    : mIsCheck(isCheck), mSectorSize(sectorSize), mpPoint(point)
{
    Core::TraceScope scope(kClassName, "constructor");
    if (NtfsFileOperationManager* manager = findNtfsFileOperationManager())
        manager->addListener(this);
}

TovraNtfsFileOperationProgressReporter::~TovraNtfsFileOperationProgressReporter()
{
    if (NtfsFileOperationManager* manager = findNtfsFileOperationManager())
        manager->removeListener(this);
}

void TovraNtfsFileOperationProgressReporter::showMessage(std::uint32_t id)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(id);
}

void TovraNtfsFileOperationProgressReporter::paintPercentCopied()
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->paintPercentCopied();
}

void TovraNtfsFileOperationProgressReporter::deletionsStarted()
{
    showMessage(MSG_NTFS_REMOVING_DELETED_FILES);
}

void TovraNtfsFileOperationProgressReporter::deletingFile(const std::u16string& name)
{
    if (!asciiName(name).empty())
        paintPercentCopied();
}

void TovraNtfsFileOperationProgressReporter::deletionsFinished()
{
    showMessage(MSG_NTFS_REMOVING_DELETED_FILES_COMPLETE);
}

void TovraNtfsFileOperationProgressReporter::additionsStarted()
{
    showMessage(mIsCheck ? MSG_NTFS_CHECKING_ADDITIONAL_FILES : MSG_NTFS_RESTORING_ADDITIONAL_FILES);
}

void TovraNtfsFileOperationProgressReporter::addingFile(const std::u16string& name, std::int64_t size)
{
    Core::TraceScope scope(kClassName, "addingFile");
    // A sector size of 0 or less counts nothing rather than dividing by it.
    if (mpPoint != nullptr && mSectorSize > 0 && size > 0)
        mpPoint->setProgressDone(mpPoint->getProgressDone() + static_cast<std::uint64_t>(size / mSectorSize));
    // The progress screens show the file as a copy driver's.
    if (!asciiName(name).empty())
        if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
            FileCloneScope shown(mpPoint, static_cast<std::uint64_t>(size), name, engine);
    paintPercentCopied();
}

void TovraNtfsFileOperationProgressReporter::addingDirectory(const std::u16string& name)
{
    if (!asciiName(name).empty())
        paintPercentCopied();
}

void TovraNtfsFileOperationProgressReporter::additionsFinished()
{
    showMessage(mIsCheck ? MSG_NTFS_CHECKING_ADDITIONAL_FILES_COMPLETE : MSG_NTFS_RESTORING_ADDITIONAL_FILES_COMPLETE);
}

} // namespace Tovra
