#include "tovra/src/core/interface/FileRequester/ImageRequester.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FileRequesterMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/FileRequester/FileWindow.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/PathText.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <array>
#include <cstdio>
#include <memory>

namespace Tovra {

namespace {

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

bool useFileRequester()
{
    Utilities::ConfigurationRef store = settings();
    return !(store && store.get(Utilities::Keys::kFlagNoFileRequest));
}

// The prompt of the typed name; false when cancelled.
bool promptForName(const char* title, std::string& name)
{
    const std::string prompt = std::string(title != nullptr ? title : "") + getMessageText(MSG_PATH_AND_DEVICE);
    const std::string window = getMessageText(QUESTION_FILENAME);
    return RequestString(prompt.c_str(), window.c_str(), name, 70, 0, 1) != 0;
}

void showInvalidName(LegacyInterface& ui, const std::string& name)
{
    char text[512];
    std::snprintf(text, sizeof text, getMessageText(MSG_INVALID_FILENAME_FORMATED).c_str(), plainText(name).c_str());
    ui.showStatusMarkup(text);
}

// Opens the chosen name as the interface's image; none when it is refused.
ClonePoint* openImage(const std::string& name, int mode, TransferOption operation, ClonePoint* other)
{
    std::unique_ptr<ClonePoint> image = openImageClonePoint(name, mode, operation, 0, other, nullptr);
    return image.release();
}

} // namespace

ClonePoint* ImageRequester::pickImage(int mode, const char* title, const std::string& name, ClonePoint* other,
                                      ClonePoint* secondOther, TransferOption option)
{
    Core::TraceScope scope("OldTovraUI::pickImage");
    std::string chosen = name;
    for (;;) {
        if (useFileRequester()) {
            ClonePoint* lender = other != nullptr ? other : secondOther;
            if (FileReq(mode == kOpenCreate, title, chosen, nullptr, option, lender) == 0)
                return nullptr;
        } else {
            std::string typed;
            if (!promptForName(title, typed))
                return nullptr;
            // Checked as typed too: the completion puts a folder before it.
            const bool blank = typed.empty() || typed[0] == ' ';
            addCWD(typed);
            if (blank || typed.empty()) {
                showInvalidName(ui_, typed);
                return nullptr;
            }
            chosen = typed;
        }
        try {
            if (ClonePoint* image = openImage(chosen, mode, option, other))
                return image;
        } catch (const GError& error) {
            showErrorText(error.getText().c_str());
        }
    }
}

namespace {

enum class Pick { Chosen, Cancelled, Again };

// A span file's name from the file requester, or typed under NOFILE (a
// cancelled prompt is asked again by the caller). The requester takes a
// file with a span header as well.
Pick pickSpanFile(LegacyInterface& ui, int mode, const char* title, std::string& name, TransferOption option)
{
    if (useFileRequester())
        return FileReq(mode == kOpenCreate, title, name, nullptr, option, nullptr, true) != 0 ? Pick::Chosen
                                                                                              : Pick::Cancelled;
    std::string typed;
    if (!promptForName(title, typed))
        return Pick::Again;
    ImageRequester::addCWD(typed);
    if (typed.empty()) {
        showInvalidName(ui, typed);
        return Pick::Cancelled;
    }
    name = typed;
    return Pick::Chosen;
}

} // namespace

bool ImageRequester::getNextDumpFile(int mode, const char* title, SpanFileTarget& target)
{
    Core::TraceScope scope("OldTovraUI::getNextDumpFile");
    const std::string old = target.spanName();
    for (;;) {
        std::string chosen = old;
        // A span file must be named: a cancelled prompt asks again.
        const Pick pick = pickSpanFile(ui_, mode, title, chosen, transferOptionOf(ui_.selectedOperationMode()));
        if (pick == Pick::Again)
            continue;
        if (pick == Pick::Cancelled) {
            target.renameSpan(old);
            return false;
        }
        target.renameSpan(chosen);
        if (target.checkSpan(true))
            return true;
        target.renameSpan(old);
    }
}

void ImageRequester::addCWD(std::string& name)
{
    std::array<char, kMaxPathText + 1> directory{};
    if (!GetCwd(directory.data(), directory.size()))
        directory[0] = '\0';
    directory.back() = '\0';
    completeTypedName(name, directory.data());
}

} // namespace Tovra
