#include "tovra/src/core/interface/screens/ScreenWindows.h"

#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

namespace Tovra {

void StatusBar::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kButtonUp)
        return;
    Window::OnMessage(sender, code, param);
}

void DriveWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kEntered) {
        SendMsg(this, &ok, Msg::kSpecialKeyDown, Key::kEnter, true);
        return;
    }
    if (code == Msg::kSpecialKeyDown && param == Key::kEscape)
        escaped = true;
    Window::OnMessage(sender, code, param);
}

void Part3Window::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    if (code == Msg::kSpecialKeyDown && param == Key::kEscape)
        escaped = true;
    Window::OnMessage(sender, code, param);
}

} // namespace Tovra
