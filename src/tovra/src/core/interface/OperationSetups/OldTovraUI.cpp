#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"

#include "Corvane/CorvaneMgr.h"

namespace Tovra {

namespace {

OldTovraUI* gCachedInterface = nullptr;

} // namespace

OldTovraUI* getOldTovraUI(Corvane::CorvaneMgr& manager)
{
    if (gCachedInterface == nullptr)
        gCachedInterface = dynamic_cast<OldTovraUI*>(manager.getObjectByName("OldTovraUI"));
    return gCachedInterface;
}

OldTovraUI::OldTovraUI() : progressScreens_(*this), images_(*this)
{
    installOperationChooser(this);
}

OldTovraUI::OldTovraUI(Corvane::CorvaneMgr* manager) : LegacyInterface(manager), progressScreens_(*this), images_(*this)
{
    installOperationChooser(this);
}

OldTovraUI::~OldTovraUI()
{
    try {
        CloseMenus();
        closeScreens();
    } catch (...) {
    }
    if (&getOperationChooser() == this)
        installOperationChooser(nullptr);
}

ProgressCallback* OldTovraUI::getProgressListener()
{
    return progressScreens_.getProgressListener();
}

void OldTovraUI::notifyFileText(std::int64_t number, const char* text)
{
    progressScreens_.notifyFileText(number, text);
}

void OldTovraUI::notifyFileMessage(std::int64_t number, std::uint32_t messageId)
{
    progressScreens_.notifyFileMessage(number, messageId);
}

void OldTovraUI::paintPartitionDetails(ClonePoint* source, ClonePoint* destination)
{
    progressScreens_.paintPartitionDetails(source, destination);
}

void OldTovraUI::showCurrentOperation(const char* text)
{
    progressScreens_.showCurrentOperation(text);
}

void OldTovraUI::resetProgressRecord()
{
    progressScreens_.resetProgressRecord();
}

void OldTovraUI::closeProgressWindow()
{
    resetProgressRecord();
    progressScreens_.clearProgressArea();
}

void OldTovraUI::paintPercentCopied()
{
    progressScreens_.paintPercentCopied();
}

void OldTovraUI::paintProgressScreen(ClonePoint* source, ClonePoint* destination)
{
    progressScreens_.paintProgressScreen(source, destination);
}

void OldTovraUI::paintProgressScreen2(ClonePoint* source, ClonePoint* destination, ClonePoint* partition)
{
    progressScreens_.paintProgressScreen2(source, destination, partition);
}

void OldTovraUI::setProgressValue(int percent)
{
    progressScreens_.setProgressValue(percent);
}

void OldTovraUI::animateLogo()
{
    progressScreens_.animateLogo();
}

ClonePoint* OldTovraUI::pickImage(int mode, const char* title, const std::string& name, ClonePoint* other,
                                  ClonePoint* secondOther, TransferOption option)
{
    return images_.pickImage(mode, title, name, other, secondOther, option);
}

bool OldTovraUI::getNextDumpFile(int mode, const char* title, SpanFileTarget& target)
{
    return images_.getNextDumpFile(mode, title, target);
}

} // namespace Tovra
