#include "tovra/src/core/interface/ProgressScreens/InterfaceProgressListener.h"

#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/interface/screens/OldTovraUI.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra {

namespace {

constexpr std::size_t kLongestFileName = 4094;

bool quietFor(ClonePoint* point)
{
    if (point != nullptr)
        return bool(point->get(Utilities::Keys::kFlagQuiet));
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings && bool(settings.get(Utilities::Keys::kFlagQuiet));
}

} // namespace

void InterfaceProgressListener::preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t)
{
    Core::TraceScope scope("OldTovraUI::preFileClone");
    if (quietFor(point))
        return;
    ProgressState& state = ui_.progressState();
    state.currentFileName = ExtLib::ucs2ToUtf8(name);
    if (state.currentFileName.size() > kLongestFileName)
        state.currentFileName.resize(kLongestFileName);
    state.newFilePending = true;
}

ProgressCallback* OldTovraUI::getProgressListener()
{
    if (listener_ == nullptr)
        listener_ = std::make_unique<InterfaceProgressListener>(*this);
    return listener_.get();
}

void OldTovraUI::notifyFileText(std::int64_t number, const char* text)
{
    const std::string shown = std::to_string(number) + " " + (text != nullptr ? text : "");
    const std::u16string name = ExtLib::utf8ToUcs2(shown.c_str());
    ProgressCallback* listener = getProgressListener();
    listener->preFileClone(nullptr, name, 0);
    listener->postFileClone(nullptr, name);
}

void OldTovraUI::notifyFileMessage(std::int64_t number, std::uint32_t messageId)
{
    notifyFileText(number, getMessageText(messageId).c_str());
}

void NotifyFileClone(OldTovraUI* ui, std::int64_t number, const char* text)
{
    if (ui != nullptr)
        ui->notifyFileText(number, text);
}

void NotifyFileCloneMsg(OldTovraUI* ui, std::int64_t number, std::uint32_t messageId)
{
    if (ui != nullptr)
        ui->notifyFileMessage(number, messageId);
}

} // namespace Tovra
