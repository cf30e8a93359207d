#include "tovra/src/core/interface/screens/SessionDialog.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/MessageIds/DialogMessageIds.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Text.h"
#include "Utilities/Text/StringConverter.h"

#include <cstring>
#include <utility>

namespace Tovra {

namespace {

constexpr const char* kSessionPrefix = "@MC";
constexpr int kUtf8CodePage = 65001;

class SessionWindow : public Window {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override
    {
        if (code == Msg::kSpecialKeyDown && param == Key::kEscape)
            escaped = true;
        // The arrow keys move the focus among the controls, as in every
        // text-entry dialog.
        if (code == Msg::kSpecialKeyDown && (param == Key::kLeft || param == Key::kRight)) {
            moveDialogFocus(this, {&session, &automatic, &server, &address, &ok, &cancel}, param == Key::kRight);
            return;
        }
        // Return is for OK, the default button: in an input box, whose edit
        // it ends, or on any control but a button, which takes it itself.
        if (code == Msg::kEntered && (sender == &session || sender == &address))
            returned = true;
        if (code == Msg::kSpecialKeyDown && param == Key::kEnter &&
            (uiState().selected == nullptr || uiState().selected->kind != Kind::kButton))
            returned = true;
        Window::OnMessage(sender, code, param);
    }

    InputBox session;
    InputBox address;
    RadioButton automatic;
    RadioButton server;
    ControlGroup discovery{2, 0};
    Button ok;
    Button cancel;
    bool escaped = false;
    bool returned = false;
};

void setEnabled(System& control, bool enabled)
{
    if (enabled == !control.isDisabled())
        return;
    if (enabled)
        System::Enable(&control);
    else
        System::Disable(&control);
}

// What the legacy keyboard typed, in the OEM code page, as UTF-8.
std::string toUtf8(const std::string& typed)
{
    const auto oem = Utilities::makeStringConverter(std::int32_t(Utilities::getCodePageIdServer().oemCodePage()));
    const auto utf8 = Utilities::makeStringConverter(kUtf8CodePage);
    const std::string converted = utf8->fromUcs2(oem->toUcs2(typed));
    return converted.empty() ? typed : converted;
}

} // namespace

int askSessionDialog(std::string& sessionName, const char* body, const char* title, int maxLength,
                     bool& automaticDiscovery, std::string& serverAddress)
{
    Core::TraceScope scope("askSessionDialog");
    UiState& ui = uiState();
    if (ui.root == nullptr)
        return 0;
    const std::string typedSession =
        sessionName.rfind(kSessionPrefix, 0) == 0 ? sessionName.substr(std::strlen(kSessionPrefix)) : sessionName;
    const int lines = int(std::strlen(body != nullptr ? body : "") / 60);
    const int h = builtinGlyphSet().height;
    const int u = lines * h;
    System* const savedFocus = ui.keyboardFocus;
    System* const savedActive = ui.activeWindow;
    const std::uint32_t savedUpdate = SaveUpdateState(ui.root);
    const std::uint8_t savedNesting = drawState().drawNesting;

    SessionWindow w;
    Window::Open(&w, 0,
                 {{CTL_WIDTH, 350},
                  {CTL_HEIGHT, 4 * u + 130},
                  {CTL_X, 130},
                  {CTL_Y, 100},
                  {CTL_TITLE, title != nullptr ? title : ""},
                  {WIN_MODAL, 1},
                  {WIN_MOVABLE, 1}});
    InputBox::Open(&w.session, 0,
                   {{CTL_WIDTH, 230},
                    {CTL_HEIGHT, 19},
                    {CTL_X, 50},
                    {CTL_Y, u + 30},
                    {CTL_PARENT, static_cast<System*>(&w)},
                    {IBT_DEFAULT, typedSession.c_str()},
                    {IBT_MAXCHARS, maxLength}});
    RadioButton::Open(&w.automatic, 0,
                      {{CTL_X, 60},
                       {CTL_Y, 2 * u + 70},
                       {CTL_PARENT, static_cast<System*>(&w)},
                       {CTL_TITLEMSG, TXT_UDM_DISCOVERY_AUTOMATIC},
                       {CTL_HOTKEYMSG, TXT_UDM_DISCOVERY_AUTOMATIC_HKEY},
                       {CTL_GROUP, &w.discovery},
                       {CTL_CHECKED, automaticDiscovery ? 1 : 0}});
    ControlGroup::Add(&w.discovery, &w.automatic, 0);
    RadioButton::Open(&w.server, 0,
                      {{CTL_X, 60},
                       {CTL_Y, 3 * u + 70},
                       {CTL_PARENT, static_cast<System*>(&w)},
                       {CTL_TITLEMSG, TXT_UDM_DISCOVERY_SERVERIP},
                       {CTL_HOTKEYMSG, TXT_UDM_DISCOVERY_SERVERIP_HKEY},
                       {CTL_GROUP, &w.discovery},
                       {CTL_CHECKED, automaticDiscovery ? 0 : 1}});
    ControlGroup::Add(&w.discovery, &w.server, 1);
    w.discovery.selected = automaticDiscovery ? 0 : 1;
    InputBox::Open(&w.address, 0,
                   {{CTL_WIDTH, 130},
                    {CTL_HEIGHT, 19},
                    {CTL_X, 200},
                    {CTL_Y, 3 * u + 70},
                    {CTL_PARENT, static_cast<System*>(&w)},
                    {IBT_DEFAULT, serverAddress.c_str()},
                    {IBT_MAXCHARS, maxLength},
                    {CTL_DISABLED, automaticDiscovery ? 1 : 0}});
    const int buttonY = 3 * u + 100;
    Button::Open(&w.ok, 0,
                 {{CTL_WIDTH, 70},
                  {CTL_HEIGHT, 22},
                  {CTL_X, 50},
                  {CTL_Y, buttonY},
                  {CTL_TITLEMSG, BUTTON_OK},
                  {CTL_HOTKEYMSG, BUTTON_OK_HKEY},
                  {CTL_PARENT, static_cast<System*>(&w)}});
    Button::Open(&w.cancel, 0,
                 {{CTL_WIDTH, 70},
                  {CTL_HEIGHT, 22},
                  {CTL_X, 210},
                  {CTL_Y, buttonY},
                  {CTL_TITLEMSG, BUTTON_CANCEL},
                  {CTL_HOTKEYMSG, BUTTON_CANCEL_HKEY},
                  {CTL_PARENT, static_cast<System*>(&w)}});
    System::Disable(&w.ok);
    if (body != nullptr)
        PrintAt(&w, 10, 10, body);
    PrintAt(&w, 10, h * lines + 70, getMessageText(TXT_UDM_DISCOVERY_METHOD).c_str());

    if (ui.highlighted != nullptr)
        SendMsg(&w, ui.highlighted, Msg::kMouseNotOver, 1, true);
    ui.selected = ui.highlighted = ui.pointerTarget = nullptr;
    ui.activeWindow = &w;
    focusControl(w.session);
    w.session.BeginEdit(0);
    drawState().drawNesting = 0;
    ShowMouse();
    FlushKeyboard();

    int result = 127;
    try {
        while (result == 127) {
            const bool automatic = RadioButton::GetState(&w.automatic) != 0;
            setEnabled(w.address, !automatic);
            setEnabled(w.ok, w.session.GetText()[0] != '\0' && (automatic || w.address.GetText()[0] != '\0'));
            const bool returned = std::exchange(w.returned, false);
            if (!w.ok.isDisabled() && (Button::WasPressed(&w.ok) || returned))
                result = 1;
            else if (Button::WasPressed(&w.cancel) || w.escaped)
                result = 0;
            else
                IdleTick();
        }
    } catch (...) {
        Window::Close(&w);
        ui.keyboardFocus = savedFocus != nullptr && savedFocus->open ? savedFocus : nullptr;
        ui.activeWindow = savedActive != nullptr && savedActive->open ? savedActive : nullptr;
        drawState().drawNesting = savedNesting;
        RestoreUpdateState(ui.root, savedUpdate);
        throw;
    }
    const std::string typed = w.session.GetText();
    if (typed.empty())
        result = 0;
    if (result != 0) {
        sessionName = toUtf8(kSessionPrefix + typed);
        automaticDiscovery = RadioButton::GetState(&w.automatic) != 0;
        if (!automaticDiscovery)
            serverAddress = w.address.GetText();
    }
    Button::Close(&w.ok);
    Button::Close(&w.cancel);
    InputBox::Close(&w.session);
    InputBox::Close(&w.address);
    RadioButton::Close(&w.automatic);
    RadioButton::Close(&w.server);
    Window::Close(&w);
    ui.keyboardFocus = savedFocus != nullptr && savedFocus->open ? savedFocus : nullptr;
    ui.activeWindow = savedActive != nullptr && savedActive->open ? savedActive : nullptr;
    drawState().drawNesting = savedNesting;
    RestoreUpdateState(ui.root, savedUpdate);
    return result;
}

} // namespace Tovra
