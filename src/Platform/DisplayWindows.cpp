// Windows with a caption as SDL windows, and the GDI, keyboard and cursor
// calls over them. Nothing of SDL leaves this file.
#include "Platform/DisplayWindows.h"

#include "Platform/CodePage.h"
#include "Platform/Error.h"
#include "Platform/Gdi.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// One captioned window: its SDL window plus the state the Win32 calls answer from. The default
// size of 1 x 1 matches the hidden 1 x 1 window that create() asks SDL for, so the two agree
// before the first SetWindowPos.
struct DisplayWindow {
    SDL_Window* sdl = nullptr;
    std::string className;
    std::u16string title;
    // Position last asked for through SetWindowPos. ShowWindow applies it again, while
    // GetWindowRect and ScreenToClient ask SDL where the window really is.
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    // The window's own picture, one 0x00RRGGBB value per pixel, rows from the top without padding.
    // Its size must stay width * height: StretchDIBits and GetPixel index it with width after
    // checking only against width and height, and present() hands its memory to SDL.
    std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(1, 0);
    bool visible = false;
    // Set by an SDL expose event and cleared by ValidateRect. While it is set, paintPending keeps
    // answering WM_PAINT for this window and update holds the area to redraw.
    bool exposed = false;
    RECT update{};
};

// What a Windows key message needs to know of a key. A virtualKey of 0 means the key has no
// counterpart here, and takeMessages drops its event.
struct Key {
    BYTE virtualKey;
    BYTE scanCode;
    bool extended;
};

// All state shared by the calls below. Public functions take the lock before touching it; the
// helpers that are passed a Display& expect the caller to hold it already.
struct Display {
    std::recursive_mutex lock;
    bool opened = false;
    // A std::map keeps its entries in place, so a DisplayWindow pointer from find() stays valid
    // while other windows come and go, until its own entry is erased.
    std::map<HWND, DisplayWindow> windows;
    HWND lastCreated = nullptr;
    HWND focus = nullptr;
    // As the input was read from SDL, and as the thread has taken it out
    // of the queue (what GetKeyState answers).
    std::array<BYTE, 256> polled{};
    std::array<BYTE, 256> keys{};
    std::map<HPALETTE, std::vector<PALETTEENTRY>> palettes;
    // Palette selected into each device context that is currently out. GetDC adds the entry and
    // ReleaseDC removes it, so a missing entry makes SelectPalette fail.
    std::map<HDC, HPALETTE> selected;
    // Next handle value for brushes and palettes. Both draw from this one counter, so their
    // handles differ from each other, and it starts above the fixed values of kDesktop and
    // kDefaultPalette.
    std::uintptr_t nextObject = 0x50000;
    // System cursors made on first use by SetCursor, indexed by cursor id minus 32512.
    std::array<SDL_Cursor*, 3> cursors{};
    HCURSOR cursor = nullptr;
};

Display& display()
{
    static Display* instance = new Display; // outlives every static user
    return *instance;
}

const HWND kDesktop = reinterpret_cast<HWND>(std::uintptr_t(0x10010));
const HPALETTE kDefaultPalette = reinterpret_cast<HPALETTE>(std::uintptr_t(0x10020));

// SDL's scan codes are USB HID usage ids; PC set-1 codes as Windows gives
// them in lParam.
Key keyFor(SDL_Scancode code, bool numLock)
{
    static const BYTE kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    const int c = int(code);
    // The ranges below rely on SDL numbering these keys consecutively. For C the offset is 2,
    // which gives virtual key 'C' and the scan code kLetters[2], 0x2E.
    if (c >= SDL_SCANCODE_A && c <= SDL_SCANCODE_Z)
        return {BYTE('A' + c - SDL_SCANCODE_A), kLetters[c - SDL_SCANCODE_A], false};
    // SDL places 0 after 9, as on the keyboard's top row. So 1 gets scan code 2, 9 gets 10 and 0
    // gets 11, but the virtual key of 0 has to be chosen separately.
    if (c >= SDL_SCANCODE_1 && c <= SDL_SCANCODE_0)
        return {BYTE(c == SDL_SCANCODE_0 ? '0' : '1' + c - SDL_SCANCODE_1), BYTE(2 + c - SDL_SCANCODE_1), false};
    if (c >= SDL_SCANCODE_F1 && c <= SDL_SCANCODE_F12) {
        // Scan codes run on from 59 for F1 to F10, then jump: F11 has n = 10 and gets 87, F12 gets
        // 88. The virtual keys have no such gap.
        const int n = c - SDL_SCANCODE_F1;
        return {BYTE(0x70 + n), BYTE(n < 10 ? 59 + n : 87 + n - 10), false};
    }
    if (c >= SDL_SCANCODE_KP_1 && c <= SDL_SCANCODE_KP_0) {
        static const BYTE kPadScan[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
        static const BYTE kPadOff[10] = {0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21, 0x2D};
        // The pad is ordered 1 to 9, then 0, so n = 9 is the 0 key. With Num Lock on, pad 7 (n =
        // 6) gives 0x67; with it off it gives 0x24, the same virtual key as Home. The scan code is
        // 0x47 either way, and only the extended flag tells it from the real Home key.
        const int n = c - SDL_SCANCODE_KP_1;
        const BYTE vk = numLock ? BYTE(n == 9 ? 0x60 : 0x61 + n) : kPadOff[n];
        return {vk, kPadScan[n], false};
    }
    switch (code) {
    case SDL_SCANCODE_RETURN: return {VK_RETURN, 0x1C, false};
    case SDL_SCANCODE_ESCAPE: return {VK_ESCAPE, 0x01, false};
    case SDL_SCANCODE_BACKSPACE: return {VK_BACK, 0x0E, false};
    case SDL_SCANCODE_TAB: return {VK_TAB, 0x0F, false};
    case SDL_SCANCODE_SPACE: return {0x20, 0x39, false};
    case SDL_SCANCODE_MINUS: return {0xBD, 0x0C, false};
    case SDL_SCANCODE_EQUALS: return {0xBB, 0x0D, false};
    case SDL_SCANCODE_LEFTBRACKET: return {0xDB, 0x1A, false};
    case SDL_SCANCODE_RIGHTBRACKET: return {0xDD, 0x1B, false};
    case SDL_SCANCODE_BACKSLASH: return {0xDC, 0x2B, false};
    case SDL_SCANCODE_SEMICOLON: return {0xBA, 0x27, false};
    case SDL_SCANCODE_APOSTROPHE: return {0xDE, 0x28, false};
    case SDL_SCANCODE_GRAVE: return {0xC0, 0x29, false};
    case SDL_SCANCODE_COMMA: return {0xBC, 0x33, false};
    case SDL_SCANCODE_PERIOD: return {0xBE, 0x34, false};
    case SDL_SCANCODE_SLASH: return {0xBF, 0x35, false};
    case SDL_SCANCODE_CAPSLOCK: return {VK_CAPITAL, 0x3A, false};
    case SDL_SCANCODE_SCROLLLOCK: return {0x91, 0x46, false};
    case SDL_SCANCODE_INSERT: return {0x2D, 0x52, true};
    case SDL_SCANCODE_HOME: return {0x24, 0x47, true};
    case SDL_SCANCODE_PAGEUP: return {0x21, 0x49, true};
    case SDL_SCANCODE_DELETE: return {0x2E, 0x53, true};
    case SDL_SCANCODE_END: return {0x23, 0x4F, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x22, 0x51, true};
    case SDL_SCANCODE_RIGHT: return {0x27, 0x4D, true};
    case SDL_SCANCODE_LEFT: return {0x25, 0x4B, true};
    case SDL_SCANCODE_DOWN: return {0x28, 0x50, true};
    case SDL_SCANCODE_UP: return {0x26, 0x48, true};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {VK_NUMLOCK, 0x45, false};
    case SDL_SCANCODE_KP_DIVIDE: return {0x6F, 0x35, true};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x6A, 0x37, false};
    case SDL_SCANCODE_KP_MINUS: return {0x6D, 0x4A, false};
    case SDL_SCANCODE_KP_PLUS: return {0x6B, 0x4E, false};
    // Shares virtual key and scan code with the main Return key; the extended flag is the only
    // difference. The two Ctrl and the two Alt keys are told apart in the same way, the Shift keys
    // by scan code.
    case SDL_SCANCODE_KP_ENTER: return {VK_RETURN, 0x1C, true};
    case SDL_SCANCODE_KP_PERIOD: return {BYTE(numLock ? 0x6E : 0x2E), 0x53, false};
    case SDL_SCANCODE_LCTRL: return {VK_CONTROL, 0x1D, false};
    case SDL_SCANCODE_RCTRL: return {VK_CONTROL, 0x1D, true};
    case SDL_SCANCODE_LSHIFT: return {VK_SHIFT, 0x2A, false};
    case SDL_SCANCODE_RSHIFT: return {VK_SHIFT, 0x36, false};
    case SDL_SCANCODE_LALT: return {VK_MENU, 0x38, false};
    case SDL_SCANCODE_RALT: return {VK_MENU, 0x38, true};
    default: return {0, 0, false};
    }
}

// The driver: the one the caller named in SDL_VIDEODRIVER, else the X11 or
// Wayland server the environment names; never a silent fallback.
const char* videoDriver()
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked)
        return asked;
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11)
        return "x11";
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        return "wayland";
    return nullptr;
}

bool openDisplay(Display& d, LPCSTR className)
{
    // Only the first successful call does the work. A failure leaves opened false, so the next
    // create() tries again from the start.
    if (d.opened)
        return true;
    const char* driver = videoDriver();
    if (!driver)
        return false;
    // The X11 driver reads its WM_CLASS once, when the display opens.
    ::setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
    // Hints have to be in place before SDL_InitSubSystem, which is when SDL chooses and starts its
    // video driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    // Without this hint SDL turns SIGINT and SIGTERM into quit events, which takeMessages would
    // discard.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the last window must not raise a quit event by itself; the program learns of the
    // close through WM_CLOSE and decides.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window surface is the driver's own framebuffer, never a renderer
    // (a GL driver loaded for it is not needed to show a 640 x 480 bitmap).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return false;
    d.opened = true;
    return true;
}

std::string utf8(const std::u16string& text)
{
    std::string out;
    for (char16_t u : text) {
        // One to three bytes per UTF-16 unit, by size. U+00E9 takes the middle branch: 0xE9 >> 6
        // is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

// Finds the handle for an SDL window id. An id that matches no window, such as the 0 of an event
// not tied to one, goes to the focused window, else to lastCreated; the result is null only when
// both are.
HWND windowOf(Display& d, Uint32 id)
{
    for (auto& [handle, w] : d.windows) {
        if (SDL_GetWindowID(w.sdl) == id)
            return handle;
    }
    return d.focus ? d.focus : d.lastCreated;
}

// Copies the window's pixels to the screen. Nothing else here draws to the SDL surface, so a
// change to pixels shows only after this call.
void present(DisplayWindow& w)
{
    // Fetched anew for each call because SDL invalidates a window's surface when the window is
    // resized; a kept pointer would dangle.
    SDL_Surface* target = SDL_GetWindowSurface(w.sdl);
    if (!target)
        return;
    // This surface borrows the memory of w.pixels and does not copy it, so it must be gone before
    // the vector is resized. Freeing it leaves the pixels alone. The blit converts to whatever
    // format the window surface has.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(w.pixels.data(), w.width, w.height, 32, w.width * 4,
                                                             SDL_PIXELFORMAT_XRGB8888);
    if (source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
    }
    SDL_UpdateWindowSurface(w.sdl);
}

DisplayWindow* find(Display& d, HWND window)
{
    auto it = d.windows.find(window);
    return it == d.windows.end() ? nullptr : &it->second;
}

// The modifier part of a mouse message's wParam. It reads polled rather than keys, so the flags
// fit the moment the mouse event was read from SDL, even if earlier key messages still wait in the
// queue.
WPARAM mouseKeys(const Display& d, bool left)
{
    WPARAM keys = left ? MK_LBUTTON : 0;
    if (d.polled[VK_SHIFT] & 0x80)
        keys |= MK_SHIFT;
    if (d.polled[VK_CONTROL] & 0x80)
        keys |= MK_CONTROL;
    return keys;
}

// Updates one key's state byte: bit 0x80 is "held", bit 1 is the toggle. Only Caps Lock and Num
// Lock toggle, and only on a first press; otherwise holding the key down would flip it with each
// repeat.
void applyKey(BYTE& state, bool down, bool repeat, BYTE virtualKey)
{
    if (down && !repeat && (virtualKey == VK_CAPITAL || virtualKey == VK_NUMLOCK))
        state ^= 1;
    state = BYTE(down ? (state | 0x80) : (state & ~0x80));
}

LPARAM point(int x, int y)
{
    // Packs y into the high and x into the low 16 bits. The cast through uint16_t keeps a negative
    // x from spilling into y: (-1, 2) becomes 0x0002FFFF.
    return LPARAM((std::uint32_t(std::uint16_t(y)) << 16) | std::uint16_t(x));
}

} // namespace

namespace Tovra::Platform::DisplayWindows {

// Opens the display on first use and makes a hidden window; SetWindowPos and ShowWindow then give
// it a size and show it. Returns false, with nothing recorded, if the display or the SDL window
// cannot be had.
bool create(HWND handle, LPCSTR className, LPCSTR title)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!openDisplay(d, className))
        return false;
    DisplayWindow w;
    w.className = className;
    if (title) {
        const int n = MultiByteToWideChar(CP_ACP, 0, title, -1, nullptr, 0);
        // The length counts the terminating null because -1 was passed, so 1 means an empty title.
        // For "Hi" n is 3: the buffer needs room for all three units, and the second resize drops
        // the null again.
        if (n > 1) {
            w.title.resize(std::size_t(n));
            MultiByteToWideChar(CP_ACP, 0, title, -1, reinterpret_cast<LPWSTR>(w.title.data()), n);
            w.title.resize(std::size_t(n - 1));
        }
    }
    w.sdl = SDL_CreateWindow(utf8(w.title).c_str(), 0, 0, 1, 1, SDL_WINDOW_HIDDEN);
    if (!w.sdl)
        return false;
    d.windows.emplace(handle, std::move(w));
    d.lastCreated = handle;
    return true;
}

void destroy(HWND handle)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    auto it = d.windows.find(handle);
    if (it == d.windows.end())
        return;
    SDL_DestroyWindow(it->second.sdl);
    d.windows.erase(it);
    // Focus and lastCreated must not keep a handle that is no longer in the map. lastCreated moves
    // to the lowest remaining handle, so events without a known window still have somewhere to go.
    if (d.focus == handle)
        d.focus = nullptr;
    if (d.lastCreated == handle)
        d.lastCreated = d.windows.empty() ? nullptr : d.windows.begin()->first;
}

// Drains SDL's event queue and returns the matching Windows messages in order. Key state goes into
// polled at once, but reaches keys only when messageTaken is called for each message. An expose
// adds no message here; it marks the window for paintPending.
std::vector<MSG> takeMessages()
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    std::vector<MSG> out;
    if (!d.opened)
        return out;
    auto add = [&out](HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        MSG m{};
        m.hwnd = window;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        out.push_back(m);
    };
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            // Num Lock is read before this event is applied, since it decides which virtual key a
            // pad key stands for.
            const Key key = keyFor(e.key.keysym.scancode, (d.polled[VK_NUMLOCK] & 1) != 0);
            if (key.virtualKey == 0)
                break;
            applyKey(d.polled[key.virtualKey], down, e.key.repeat != 0, key.virtualKey);
            const bool alt = (d.polled[VK_MENU] & 0x80) != 0;
            // Alt is tested after the event has been applied, so releasing Alt itself already
            // reads as "not held". The last condition still makes that release a WM_SYSKEYUP. 0x79
            // is F10 (0x70 + 9 in keyFor), which Windows also treats as a system key.
            const bool system = alt || key.virtualKey == 0x79 || (!down && key.virtualKey == VK_MENU);
            // Repeat count 1 in the low word, scan code from bit 16, extended flag in bit 24. A
            // first press of the left arrow, scan code 0x4B and extended, gives 0x014B0001.
            LPARAM lParam = 1 | (LPARAM(key.scanCode) << 16) | (key.extended ? (LPARAM(1) << 24) : 0);
            if (alt)
                lParam |= LPARAM(1) << 29;
            // Bit 30 says the key was down before this message, which holds for a repeat and for a
            // release. messageTaken reads it back to recognise repeats.
            if (e.key.repeat || !down)
                lParam |= LPARAM(1) << 30;
            if (!down)
                lParam |= LPARAM(1) << 31;
            const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
            add(windowOf(d, e.key.windowID), message, key.virtualKey, lParam);
            break;
        }
        case SDL_MOUSEMOTION:
            add(windowOf(d, e.motion.windowID), WM_MOUSEMOVE, mouseKeys(d, (e.motion.state & SDL_BUTTON_LMASK) != 0),
                point(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // The left-button flag follows the new state, so it is set in WM_LBUTTONDOWN and
                // absent from WM_LBUTTONUP.
                add(windowOf(d, e.button.windowID), down ? WM_LBUTTONDOWN : WM_LBUTTONUP, mouseKeys(d, down),
                    point(e.button.x, e.button.y));
            }
            break;
        case SDL_WINDOWEVENT: {
            const HWND window = windowOf(d, e.window.windowID);
            DisplayWindow* w = find(d, window);
            if (!w)
                break;
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
                w->exposed = true;
                // The whole window becomes the update area, whatever part SDL lost, so several
                // exposes before a paint simply merge into one.
                w->update = RECT{0, 0, w->width, w->height};
            } else if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                // Only reports the wish to close. The window stays until destroy() is called for
                // it.
                add(window, WM_CLOSE, 0, 0);
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                d.focus = window;
            }
            break;
        }
        default:
            break;
        }
    }
    return out;
}

// To be called when the thread takes a message out of its queue. It replays the key change into
// keys, so GetKeyState and GetKeyboardState match the message being handled and not input read
// ahead of it. Messages other than the four key messages are ignored.
void messageTaken(const MSG& message)
{
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    if (!down && message.message != WM_KEYUP && message.message != WM_SYSKEYUP)
        return;
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const BYTE virtualKey = BYTE(message.wParam & 0xFF);
    const bool repeat = down && (message.lParam & (LPARAM(1) << 30)) != 0;
    applyKey(d.keys[virtualKey], down, repeat, virtualKey);
}

// Makes up a WM_PAINT for the first exposed window that passes the filter; a null filter accepts
// any window. It does not clear the mark, so the same window is reported again until ValidateRect
// is called.
bool paintPending(HWND filter, MSG& message)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    for (auto& [handle, w] : d.windows) {
        if (w.exposed && (filter == nullptr || filter == handle)) {
            message = MSG{};
            message.hwnd = handle;
            message.message = WM_PAINT;
            return true;
        }
    }
    return false;
}

} // namespace Tovra::Platform::DisplayWindows

namespace Tovra::Platform {

bool displayOpened()
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    return d.opened;
}

// Reads back what the SDL surface holds, not the window's pixels vector, so it shows the result of
// present(). On failure the vector is empty and width and height are 0.
std::vector<std::uint32_t> windowSurfacePixels(HWND window, int& width, int& height)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    std::vector<std::uint32_t> out;
    width = height = 0;
    DisplayWindow* w = find(d, window);
    if (!w)
        return out;
    SDL_Surface* surface = SDL_GetWindowSurface(w->sdl);
    if (!surface)
        return out;
    SDL_Surface* copy = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_XRGB8888, 0);
    if (!copy)
        return out;
    width = copy->w;
    height = copy->h;
    out.resize(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        // Rows are located by pitch because SDL may pad them; the output has no padding. The mask
        // clears the unused top byte, whose content is not defined.
        const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(copy->pixels) +
                                                                 std::size_t(y) * std::size_t(copy->pitch));
        for (int x = 0; x < width; ++x)
            out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = row[x] & 0xFFFFFF;
    }
    SDL_FreeSurface(copy);
    return out;
}

namespace {

// A null handle stands for the window in lastCreated. With no such window the result is 0, which
// windowOf later resolves by its own fallback.
Uint32 sdlWindowId(HWND window)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window ? window : d.lastCreated);
    return w ? SDL_GetWindowID(w->sdl) : 0;
}

} // namespace

// Queues a key event as if SDL had read it, so it passes through takeMessages like real input.
// usbUsage is used directly as an SDL scan code. The repeat field stays 0, so every injected press
// counts as a first press and toggles Caps Lock or Num Lock.
void injectKey(std::uint32_t usbUsage, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = sdlWindowId(nullptr);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_Scancode(usbUsage);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(usbUsage));
    SDL_PushEvent(&e);
}

void injectMouseMove(HWND window, int x, int y)
{
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = sdlWindowId(window);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
}

// The coordinates are relative to the window, as in SDL's own mouse events, and end up unchanged
// in the message's lParam.
void injectMouseButton(HWND window, int x, int y, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = sdlWindowId(window);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

void injectClose(HWND window)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = sdlWindowId(window);
    SDL_PushEvent(&e);
}

void injectExpose(HWND window)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = sdlWindowId(window);
    SDL_PushEvent(&e);
}

} // namespace Tovra::Platform

// Moves and resizes in one step; the insert-after window and the flags are not used, so position
// and size are applied on each call.
BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w || width <= 0 || height <= 0) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    SDL_SetWindowSize(w->sdl, width, height);
    SDL_SetWindowPosition(w->sdl, x, y);
    w->x = x;
    w->y = y;
    // A new size starts with a black picture of that size. A mere move skips this and keeps what
    // has been drawn.
    if (w->width != width || w->height != height) {
        w->width = width;
        w->height = height;
        w->pixels.assign(std::size_t(width) * std::size_t(height), 0);
    }
    return TRUE;
}

BOOL ShowWindow(HWND window, int command)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w)
        return FALSE;
    // The return value is the visibility before the call, as in Win32, not a sign of success.
    const bool was = w->visible;
    if (command == SW_HIDE) {
        SDL_HideWindow(w->sdl);
        w->visible = false;
    } else if (command == SW_SHOWMINIMIZED) {
        SDL_ShowWindow(w->sdl);
        SDL_MinimizeWindow(w->sdl);
        w->visible = true;
    } else {
        SDL_ShowWindow(w->sdl);
        w->visible = true;
        // Shows what was drawn while the window was hidden.
        present(*w);
        // Mapping and the first surface may put the window elsewhere.
        SDL_SetWindowPosition(w->sdl, w->x, w->y);
    }
    return was ? TRUE : FALSE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    w->title = text ? std::u16string(text) : std::u16string();
    SDL_SetWindowTitle(w->sdl, utf8(w->title).c_str());
    return TRUE;
}

HWND GetDesktopWindow()
{
    return kDesktop;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!rect || !d.opened) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The desktop has no entry in the window map, so its rectangle comes from the bounds of SDL's
    // first display.
    if (window == kDesktop) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(0, &bounds) != 0)
            return FALSE;
        *rect = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
        return TRUE;
    }
    DisplayWindow* w = find(d, window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Position from SDL, size from the stored values. The rectangle covers the drawing area
    // without a frame, which agrees with AdjustWindowRect adding nothing.
    int x = 0, y = 0;
    SDL_GetWindowPosition(w->sdl, &x, &y);
    *rect = RECT{x, y, x + w->width, y + w->height};
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD, BOOL)
{
    return rect ? TRUE : FALSE;
}

// Only reports the pending area and leaves it pending; ValidateRect ends it.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w || !w->exposed) {
        if (rect)
            *rect = RECT{};
        return FALSE;
    }
    if (rect)
        *rect = w->update;
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w)
        return FALSE;
    // The update area is kept whole or dropped whole. For a 640 x 480 window, validating {0, 0,
    // 640, 480} or passing null clears it; validating only the left half changes nothing and
    // WM_PAINT keeps coming.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->exposed = false;
        w->update = RECT{};
    }
    return TRUE;
}

// Only tells whether the message is a key press; no character message is queued. ToAscii does the
// translation to characters.
BOOL TranslateMessage(const MSG* message)
{
    return message && (message->message == WM_KEYDOWN || message->message == WM_SYSKEYDOWN) ? TRUE : FALSE;
}

HWND GetFocus()
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    return d.focus;
}

HWND SetFocus(HWND window)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // Focus moves only to a window known here; for any other handle it stays where it was. The old
    // focus is returned in both cases.
    const HWND previous = d.focus;
    if (DisplayWindow* w = find(d, window)) {
        SDL_RaiseWindow(w->sdl);
        d.focus = window;
    }
    return previous;
}

// Searches the captioned windows in handle order. A null class or title matches everything; the
// class is compared without regard to ASCII case, the title exactly. A search below a parent or
// after a given window finds nothing.
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (parent || after)
        return nullptr;
    auto fold = [](std::u16string s) {
        for (char16_t& c : s)
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c - u'A' + u'a');
        return s;
    };
    for (auto& [handle, w] : d.windows) {
        if (className && fold(std::u16string(w.className.begin(), w.className.end())) != fold(className))
            continue;
        if (windowName && w.title != windowName)
            continue;
        return handle;
    }
    return nullptr;
}

BOOL GetCursorPos(POINT* point)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!point || !d.opened)
        return FALSE;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, window);
    if (!w || !point)
        return FALSE;
    int x = 0, y = 0;
    SDL_GetWindowPosition(w->sdl, &x, &y);
    // Subtracts the window's position on the screen: with the window at (100, 50), the point (150,
    // 90) becomes (50, 40).
    point->x -= x;
    point->y -= y;
    return TRUE;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // The name is a number carried in a pointer, not text, and must not be dereferenced. The same
    // number serves as the cursor handle, from which SetCursor picks the shape.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id < 32512 || id > 32514)
        return nullptr;
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const HCURSOR previous = d.cursor;
    const auto id = reinterpret_cast<std::uintptr_t>(cursor);
    if (d.opened && id >= 32512 && id <= 32514) {
        static const SDL_SystemCursor kShapes[3] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_IBEAM,
                                                    SDL_SYSTEM_CURSOR_WAIT};
        SDL_Cursor*& made = d.cursors[id - 32512];
        // Each shape is created once and kept. If SDL cannot make it, the shown cursor stays as it
        // is, but the handle is still remembered and returned by the next call.
        if (!made)
            made = SDL_CreateSystemCursor(kShapes[id - 32512]);
        if (made)
            SDL_SetCursor(made);
    }
    d.cursor = cursor;
    return previous;
}

HDC GetDC(HWND window)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    if (!find(d, window))
        return nullptr;
    // The device context is the window handle itself, which is why StretchDIBits and GetPixel can
    // look it up with find(). emplace leaves an existing entry alone, so a second GetDC before the
    // release keeps the palette already selected.
    d.selected.emplace(window, kDefaultPalette);
    return window;
}

int ReleaseDC(HWND window, HDC dc)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    return d.selected.erase(dc) != 0 ? 1 : 0;
}

HBRUSH CreateSolidBrush(COLORREF)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    // The colour is not kept; the caller gets a handle that is unique and nothing more.
    return reinterpret_cast<HBRUSH>(d.nextObject++);
}

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    if (!palette || palette->palNumEntries == 0)
        return nullptr;
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const HPALETTE handle = reinterpret_cast<HPALETTE>(d.nextObject++);
    d.palettes.emplace(handle,
                       std::vector<PALETTEENTRY>(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries));
    return handle;
}

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    auto it = d.selected.find(dc);
    // Fails if the context is not out or the palette is unknown. The default palette is accepted
    // though it is not in the map, so a caller can put back what the first selection returned.
    if (it == d.selected.end() || (palette != kDefaultPalette && d.palettes.count(palette) == 0))
        return nullptr;
    const HPALETTE previous = it->second;
    it->second = palette;
    return previous;
}

// No entries are ever remapped: the windows hold true colour and StretchDIBits takes its colours
// from the bitmap's own table.
UINT RealizePalette(HDC)
{
    return 0;
}

BOOL DeleteObject(HGDIOBJ object)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    d.palettes.erase(object);
    return object ? TRUE : FALSE;
}

// Draws an 8-bit uncompressed bottom-up bitmap at its own size and shows it at once. Real
// stretching, other formats and other raster operations return 0 without drawing. Otherwise the
// result is the number of rows that lay inside both bitmap and window.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, dc);
    if (!w || !bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY || destWidth != srcWidth ||
        destHeight != srcHeight || destWidth <= 0 || destHeight <= 0)
        return 0;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biBitCount != 8 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight <= 0)
        return 0;
    // A biClrUsed of 0 means the full table of 256 colours. An index beyond the table gives black
    // instead of a read past its end.
    const std::uint32_t colours = h.biClrUsed != 0 ? h.biClrUsed : 256;
    // Bitmap rows are padded to a multiple of four bytes: a width of 641 takes 644 bytes, 640
    // stays 640.
    const int stride = (h.biWidth + 3) & ~3;
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    int rows = 0;
    // ySrc counts rows from the bottom of the DIB.
    for (int j = 0; j < destHeight; ++j) {
        // Flips the picture, as the bottom row comes first in memory. With ySrc = 0 and srcHeight
        // = 480, the top row on screen (j = 0) is memory row 479. Rows and columns outside the
        // bitmap or the window are skipped one by one.
        const int memoryRow = ySrc + srcHeight - 1 - j;
        const int dy = yDest + j;
        if (memoryRow < 0 || memoryRow >= h.biHeight || dy < 0 || dy >= w->height)
            continue;
        ++rows;
        for (int i = 0; i < destWidth; ++i) {
            const int sx = xSrc + i;
            const int dx = xDest + i;
            if (sx < 0 || sx >= h.biWidth || dx < 0 || dx >= w->width)
                continue;
            const std::uint8_t index = pixels[std::size_t(memoryRow) * std::size_t(stride) + std::size_t(sx)];
            const RGBQUAD q = index < colours ? info->bmiColors[index] : RGBQUAD{0, 0, 0, 0};
            w->pixels[std::size_t(dy) * std::size_t(w->width) + std::size_t(dx)] =
                std::uint32_t(q.rgbRed) << 16 | std::uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
        }
    }
    present(*w);
    return rows;
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    DisplayWindow* w = find(d, dc);
    if (!w || x < 0 || y < 0 || x >= w->width || y >= w->height)
        return CLR_INVALID;
    const std::uint32_t p = w->pixels[std::size_t(y) * std::size_t(w->width) + std::size_t(x)];
    // Swaps red and blue, since a COLORREF has red in the low byte: the stored 0x112233 is
    // returned as 0x332211.
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    std::memcpy(state, d.keys.data(), d.keys.size());
    return TRUE;
}

SHORT GetKeyState(int virtualKey)
{
    Display& d = display();
    std::lock_guard<std::recursive_mutex> guard(d.lock);
    const BYTE s = d.keys[std::size_t(virtualKey & 0xFF)];
    // Moves the held bit to the sign bit of the SHORT, so a held key reads as negative; the toggle
    // stays in bit 0.
    return SHORT(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

// Translates by a fixed US layout from the key state passed in, not from the shared one. Returns 1
// with a character stored, or 0 with *character left untouched.
int ToAscii(UINT virtualKey, UINT, const BYTE* keyState, WORD* character, UINT)
{
    if (!keyState || !character)
        return 0;
    const bool shift = (keyState[VK_SHIFT] & 0x80) != 0;
    const bool ctrl = (keyState[VK_CONTROL] & 0x80) != 0;
    const bool alt = (keyState[VK_MENU] & 0x80) != 0;
    const bool caps = (keyState[VK_CAPITAL] & 1) != 0;
    // Ctrl and Alt together give no character.
    if (ctrl && alt)
        return 0;
    int c = 0;
    const UINT vk = virtualKey & 0xFF;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl with a letter gives its control code, so Ctrl+C is 0x43 - 0x40 = 3. Otherwise Shift
        // and Caps Lock cancel each other: either alone gives a capital, both or neither a small
        // letter.
        c = ctrl ? int(vk - 0x40) : ((shift != caps) ? int(vk) : int(vk + 0x20));
    } else if (vk >= '0' && vk <= '9') {
        if (ctrl)
            return 0;
        c = shift ? ")!@#$%^&*("[vk - '0'] : int(vk);
    } else if (vk >= 0x60 && vk <= 0x69) {
        c = int('0' + vk - 0x60);
    } else {
        struct Oem {
            UINT vk;
            char plain;
            char shifted;
        };
        static const Oem kOem[] = {{0xBA, ';', ':'}, {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                                   {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                                   {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}, {0x6A, '*', '*'},
                                   {0x6B, '+', '+'}, {0x6D, '-', '-'}, {0x6E, '.', '.'}, {0x6F, '/', '/'}};
        for (const Oem& o : kOem) {
            if (o.vk == vk && !ctrl)
                c = shift ? o.shifted : o.plain;
        }
        // These keys ignore Shift. Ctrl changes Return to a line feed and Backspace to 0x7F, and
        // leaves Tab without a character.
        switch (vk) {
        case 0x20: c = ' '; break;
        case VK_RETURN: c = ctrl ? 0x0A : 0x0D; break;
        case VK_BACK: c = ctrl ? 0x7F : 0x08; break;
        case VK_TAB: c = ctrl ? 0 : 0x09; break;
        case VK_ESCAPE: c = 0x1B; break;
        default: break;
        }
    }
    if (c == 0)
        return 0;
    *character = WORD(c);
    return 1;
}
