#include "tovra/src/core/operations/OperationSetup/OperationChooser.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/CallbackSlot.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/operations/OperationSetup/DestinationCheck.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/TovraState.h"

namespace Tovra {

namespace {

CallbackSlot<OperationChooser>& chooserSlot() noexcept
{
    static CallbackSlot<OperationChooser> slot;
    return slot;
}

} // namespace

bool OperationChooser::canChoose() const
{
    return false;
}

std::uint16_t OperationChooser::pickOperation()
{
    return kTransferMenuBack;
}

bool OperationChooser::pickDisk(ClonePoint&, ClonePoint&, bool)
{
    return true;
}

int OperationChooser::pickPartition(ClonePoint&, ClonePoint*, bool)
{
    return 0;
}

bool OperationChooser::pickPartitions(ClonePoint&, ImageDriveRecord&)
{
    return true;
}

int OperationChooser::askImageDisposition(std::uint32_t)
{
    return 0;
}

ClonePoint* OperationChooser::pickImage(int, const char*, const std::string&, ClonePoint*, ClonePoint*, TransferOption)
{
    return nullptr;
}

bool OperationChooser::pickSizes(ClonePoint& source, ClonePoint&, bool named)
{
    // No screen: only the question can accept the sizes.
    return !(named && namedSizesQuestionAccepted(source));
}

bool OperationChooser::keepSpanningVolumes()
{
    return false;
}

void OperationChooser::openConnectedWindow(const char*) {}

void OperationChooser::closeConnectedWindow() noexcept {}

void OperationChooser::showMessageOk(std::uint32_t, std::uint32_t textId)
{
    if (!noPromptMode())
        return;
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->onMessage(getMessageText(textId));
}

void OperationChooser::showStatusMessage(const char* text)
{
    getInterfaceCallback().showStatusMessage(text != nullptr ? text : "");
}

void OperationChooser::setSelectedOperationMode(unsigned short) {}

OperationChooser& getOperationChooser() noexcept
{
    return chooserSlot().get();
}

OperationChooser* installOperationChooser(OperationChooser* chooser) noexcept
{
    return chooserSlot().install(chooser);
}

} // namespace Tovra
