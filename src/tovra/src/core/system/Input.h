// Input of the legacy interface: the toolkit's key and pointer events
// become legacy messages (key codes, hot keys, Tab, Enter, Escape), and the
// pointer dispatcher moves highlight, selection and presses.
#pragma once

#include <cstdint>

namespace Tovra {

class System;

// Special key codes.
namespace Key {
inline constexpr std::uint16_t kEnter = 13;
inline constexpr std::uint16_t kBackspace = 152;
inline constexpr std::uint16_t kUp = 153;
inline constexpr std::uint16_t kDown = 154;
inline constexpr std::uint16_t kLeft = 155;
inline constexpr std::uint16_t kRight = 156;
inline constexpr std::uint16_t kTab = 157;
inline constexpr std::uint16_t kEscape = 158;
inline constexpr std::uint16_t kScreenDump = 164;
} // namespace Key

struct InputState {
    std::uint16_t keyCode = 0;
    std::uint8_t buttonArg = 0;
    std::uint8_t leftDown = 0;
    std::uint16_t rawChar = 0;
    std::uint8_t rightDown = 0;
    std::uint8_t scanCode = 0;
    std::uint8_t shiftDown = 0, altDown = 0, ctrlDown = 0, capsLock = 0, numLock = 0;
    std::int16_t pointerX = 0;
    std::int16_t pointerY = 0;
    std::uint8_t inputHold = 0;
    std::uint8_t ctrlCHit = 0;
    std::uint32_t quitRequest = 0;
    bool pressShown = false;
    std::uint8_t floatArmed = 0;
    struct Float* draggedFloat = nullptr;
    System* movingWindow = nullptr;
    std::int16_t moveX = 0;
    std::int16_t moveY = 0;
    std::int16_t lastPointerX = 0;
    std::int16_t lastPointerY = 0;
    std::uint8_t dragArmed = 0;
    std::int16_t moveTargetX = 0;
    std::int16_t moveTargetY = 0;
};

InputState& inputState();

// The plain, Shift and letter tables at a scan code.
std::uint8_t plainKeyCode(std::uint8_t scanCode);
std::uint8_t shiftKeyCode(std::uint8_t scanCode);
std::uint8_t letterAt(std::uint8_t scanCode);

// The key code of a toolkit key (modifier bits: 1 Alt, 2 Ctrl, 4 Shift,
// 8 Caps Lock, 16 Num Lock); special reports whether it is a special code.
std::uint16_t translateKey(std::uint16_t character, std::uint8_t scanCode, std::uint8_t modifiers, bool& special);

void PollInput();
std::uint16_t PollKey();
std::uint16_t WaitKey();
void FlushKeyboard();
void HandlePointer(int button, int x, int y);
void PumpGraphics();
void SetInputHold(System* window, std::uint8_t value);
std::int16_t MouseX(const System* sys);
std::int16_t MouseY(const System* sys);

// Called on every pointer move while set (the open partition sizer); the
// previous hook.
using PointerMoveHook = void (*)();
PointerMoveHook setPointerMoveHook(PointerMoveHook hook);

// The program runs without a display: nothing is pumped.
bool& displayOff();

} // namespace Tovra
