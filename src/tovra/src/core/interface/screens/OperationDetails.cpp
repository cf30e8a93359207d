#include "tovra/src/core/interface/screens/OperationDetails.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>

namespace Tovra {

namespace {

bool haveInterface()
{
    return Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI") != nullptr;
}

// The clone engine's listeners take the text; nothing without the engine.
int tellEngine(const char* text)
{
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->onMessage(text != nullptr ? text : "");
    return 0;
}

Utilities::ConfigurationRef store()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    if (!settings)
        throw GError(GError::Internal, static_cast<int>(ERROR_CONFIGURATION_MISSING), kConfigurationMissing, true);
    return settings;
}

} // namespace

int ShowMessageOk(std::uint32_t titleId, std::uint32_t textId, ...)
{
    char text[4096];
    std::va_list args;
    va_start(args, textId);
    std::vsnprintf(text, sizeof text, getMessageText(textId).c_str(), args);
    va_end(args);
    if (noPromptMode())
        return tellEngine(text);
    if (!haveInterface())
        return 0;
    return RequesterText(text, int(textId & 0xFFFF), 0, 0, 0, BUTTONS_OK, titleId, {{REQ_ICON, messageIconPicture()}});
}

int ShowTextOk(const char* title, const char* body)
{
    if (noPromptMode())
        return tellEngine(body);
    if (!haveInterface())
        return 0;
    return RequesterButtonsId(body, 0, 0, BUTTONS_OK, title, {{REQ_ICON, messageIconPicture()}});
}

void IoMsg(std::uint32_t titleId, std::uint32_t textId, std::uint32_t, int kind)
{
    Core::TraceScope scope("IoMsg");
    switch (kind) {
    case 0:
        // No buttons: the buttons id 0 has no text.
        RequesterMsg(textId, 0, 0, 0, 0, titleId, {{REQ_NOWAIT, 1}, {REQ_ICON, waitIconPicture()}});
        break;
    case 1:
        IdleTick();
        break;
    case 2:
        CloseMessageWindow();
        break;
    default:
        break;
    }
}

void DumpOperationInfo(const LegacyInterface& ui, std::ostream& report)
{
    writeOperationDetails(report, ui.progressState().info);
}

std::string LegacyInterface::formatTime(std::int32_t seconds)
{
    return formatProgressTime(seconds);
}

bool LegacyInterface::askCompletionAction(bool imageCreated, bool commandGiven, bool diskWritten)
{
    Utilities::ConfigurationRef settings = store();
    const TagList place = {{REQ_X, 260}, {REQ_Y, 130}, {REQ_ICON, messageIconPicture()}};
    if ((!imageCreated || commandGiven) && diskWritten) {
        if (settings.get(Utilities::Keys::kFlagRunFromTvwrap)) {
            const int choice = RequesterMsg(REQ_CLONE_COMPLETE_TXT, 2, 0, 2, BUTTONS_CONTINUE_RESET_WINDOWS,
                                            REQ_RESTORE_COMPLETE_TITLE, place);
            if (choice == 1 || choice == 2)
                settings.set(Utilities::Keys::kFlagReboot, true);
            return choice == 2;
        }
        if (RequesterMsg(REQ_CLONE_COMPLETE_TXT, 1, 0, 1, BUTTONS_CONTINUE_RESET, REQ_CLONE_COMPLETE_TITLE, place) == 1)
            settings.set(Utilities::Keys::kFlagReboot, true);
    } else if (imageCreated) {
        RequesterMsg(REQ_IMAGE_COMPLETE_TXT, 0, 0, 0, BUTTON_CONTINUE, REQ_IMAGE_COMPLETE_TITLE,
                     {{REQ_X, 260}, {REQ_Y, 130}});
    }
    return false;
}

void LegacyInterface::showMessageDialog(const char* title, const char* text)
{
    Core::TraceScope scope("showMessageDialog");
    if (legacyRunFlags().batch || !screensOpen())
        return;
    RequesterButtonsId(text != nullptr ? text : "", 0, 0, BUTTON_CONTINUE, title != nullptr ? title : "",
                       {{REQ_X, 260}, {REQ_Y, 130}});
}

void LegacyInterface::setMainTitle()
{
    const char* title = ExpandProductTokens("|l |Vr   |Cp");
    if (Window* window = mainWindow()) {
        Window::SetTitle(window, title);
        return;
    }
    char text[kStatusBufferSize];
    std::snprintf(text, sizeof text, getMessageText(MSG_MAIN_SCREEN_TITLE).c_str(), title);
    showStatusMessage(text);
}

} // namespace Tovra
