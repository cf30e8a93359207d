#include "Gui/Device/Win32GD.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/AtExitManager.h"
#include "Gui/Device/DeviceInputTarget.h"
#include "Gui/Events/Application.h"
#include "Gui/Events/Event.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Utilities/Text/StringConverter.h"

#include <vector>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Win32GD";
constexpr const char* kWindowClass = "TovraScreen";
constexpr DWORD kWindowStyle = 0x00CE0000u;

Utilities::StringConverter*& sharedConverter()
{
    static Utilities::StringConverter* converter = nullptr;
    return converter;
}

void forgetConverter()
{
    delete sharedConverter();
    sharedConverter() = nullptr;
}

void showConsole(int command)
{
    using GetConsoleWindowFunction = HWND (*)();
    HMODULE kernel = GetModuleHandleA("Kernel32.DLL");
    if (!kernel)
        return;
    auto function = reinterpret_cast<GetConsoleWindowFunction>(GetProcAddress(kernel, "GetConsoleWindow"));
    if (function)
        ShowWindow(function(), command);
}

Colour complement(Colour c)
{
    return Colour((0xFFFFFFu - (c.value() & 0xFFFFFFu)) | (c.value() & 0xFF000000u));
}

void mouseEvent(std::uint32_t id, WPARAM wParam, LPARAM lParam)
{
    DeviceInputTarget* target = DeviceInputTarget::current();
    if (!target)
        return;
    const std::int32_t x = std::uint16_t(lParam & 0xFFFF);
    const std::int32_t y = std::uint16_t((lParam >> 16) & 0xFFFF);
    std::int32_t modifiers = 0;
    if (wParam & MK_CONTROL)
        modifiers |= Modifier::kCtrl;
    if (wParam & MK_SHIFT)
        modifiers |= Modifier::kShift;
    modifiers |= keyboardModifiers() & Modifier::kAlt;
    target->postDeviceEvent(MouseEvent(id, x, y, modifiers));
}

} // namespace

Win32GD::Win32GD() : palette_(std::make_shared<Palette>(256, 512))
{
    Core::TraceScope scope(kClass, "constructor");
}

Win32GD::~Win32GD()
{
    Core::TraceScope scope(kClass, "destructor");
    close();
}

std::shared_ptr<GraphicsDevice> createWin32GD()
{
    return std::make_shared<Win32GD>();
}

Colour Win32GD::dibColour(Colour entry)
{
    if (isStandardColour(entry) || isStandardColour(complement(entry)))
        return Colour(entry.value() & 0xFFFFFFu);
    auto snap = [](std::uint8_t v) { return std::uint8_t(((6 * v + 2) / 256) * 0x33); };
    return Colour(std::uint32_t(snap(entry.red())) | std::uint32_t(snap(entry.green())) << 8 |
                  std::uint32_t(snap(entry.blue())) << 16);
}

bool Win32GD::create(std::uint32_t mode)
{
    Core::TraceScope scope(kClass, "create");
    if (!window_) {
        static bool registered = false;
        if (!registered) {
            WNDCLASSA windowClass{};
            windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
            windowClass.lpfnWndProc = &Win32GD::windowProcedure;
            windowClass.hbrBackground = CreateSolidBrush(0);
            windowClass.lpszClassName = kWindowClass;
            if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
                return false;
            registered = true;
        }
        const std::string title = getStringConverter().fromUcs2(getTitle());
        window_ = CreateWindowExA(0, kWindowClass, title.c_str(), kWindowStyle, 0, 0, CW_USEDEFAULT, 0, nullptr,
                                  nullptr, nullptr, nullptr);
        if (!window_)
            throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(GetLastError()));
        dc_ = GetDC(window_);
    }
    modeInfo_.mode = mode;
    switch (mode) {
    case 1:
    case 2:
        modeInfo_.width = 640;
        modeInfo_.height = 480;
        break;
    case 3:
        modeInfo_.width = 800;
        modeInfo_.height = 600;
        break;
    case 4:
        modeInfo_.width = 1024;
        modeInfo_.height = 768;
        break;
    default:
        return false;
    }
    modeInfo_.depth = 8;

    for (std::uint32_t i = 0; i < 20; ++i) {
        palette_->entry(i) = standardColour(int(i));
        palette_->entry(20 + i) = complement(standardColour(int(i)));
    }
    for (std::uint32_t b = 0; b < 6; ++b)
        for (std::uint32_t g = 0; g < 6; ++g)
            for (std::uint32_t r = 0; r < 6; ++r)
                palette_->entry(40 + 36 * b + 6 * g + r) = Colour::fromRgb(std::uint8_t(r * 0x33),
                                                                           std::uint8_t(g * 0x33),
                                                                           std::uint8_t(b * 0x33));
    std::vector<std::uint8_t> storage(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
    auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const Colour c = palette_->at(i);
        logical->palPalEntry[i] = PALETTEENTRY{c.red(), c.green(), c.blue(), 0};
    }
    if (gdiPalette_) {
        SelectPalette(dc_, previousPalette_, FALSE);
        DeleteObject(gdiPalette_);
    }
    gdiPalette_ = CreatePalette(logical);
    previousPalette_ = SelectPalette(dc_, gdiPalette_, FALSE);
    RealizePalette(dc_);

    RECT desktop{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    RECT place{};
    place.left = desktop.left + (desktop.right - modeInfo_.width - desktop.left) / 2;
    place.top = desktop.top + (desktop.bottom - modeInfo_.height - desktop.top) / 2;
    place.right = place.left + modeInfo_.width;
    place.bottom = place.top + modeInfo_.height;
    AdjustWindowRect(&place, kWindowStyle, FALSE);
    return SetWindowPos(window_, HWND_TOP, place.left, place.top, place.right - place.left, place.bottom - place.top,
                        SWP_NOZORDER) != FALSE;
}

bool Win32GD::setVisible(bool show)
{
    Core::TraceScope scope(kClass, "setVisible");
    return ShowWindow(window_, show ? SW_SHOW : SW_HIDE) != FALSE;
}

void Win32GD::setTitle(const std::u16string& title)
{
    Core::TraceScope scope(kClass, "setTitle");
    if (&title != &title_)
        title_ = title;
    if (window_)
        SetWindowTextW(window_, title_.c_str());
}

void Win32GD::blit(Point dest, const Bitmap& source, const Rect& sourceRect)
{
    const std::int32_t w = sourceRect.width();
    const std::int32_t h = sourceRect.height();
    const Palette& palette = *source.palette();
    const std::uint32_t count = std::min<std::uint32_t>(palette.size(), 256);
    std::vector<std::uint8_t> storage(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(storage.data());
    info->bmiHeader.biSize = 40;
    info->bmiHeader.biWidth = source.width();
    info->bmiHeader.biHeight = source.height();
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = WORD(source.depth());
    info->bmiHeader.biCompression = BI_RGB;
    info->bmiHeader.biSizeImage = DWORD(source.pixels().size());
    info->bmiHeader.biXPelsPerMeter = 2800;
    info->bmiHeader.biYPelsPerMeter = 2800;
    info->bmiHeader.biClrUsed = count;
    info->bmiHeader.biClrImportant = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Colour c = dibColour(palette.at(i));
        info->bmiColors[i] = RGBQUAD{c.blue(), c.green(), c.red(), 0};
    }
    StretchDIBits(dc_, dest.x, dest.y, w, h, sourceRect.left, source.height() - sourceRect.bottom, w, h,
                  source.pixels().data(), info, DIB_RGB_COLORS, SRCCOPY);
}

void Win32GD::pumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void Win32GD::getPixel(Bitmap& target, const Rect& area)
{
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        for (std::int32_t x = area.left; x < area.right; ++x) {
            const COLORREF c = GetPixel(dc_, x, y);
            const Colour colour(0xFF000000u | (c & 0xFFFFFFu));
            target.setPixel(x - area.left, y - area.top, target.palette()->nearestIndex(colour));
        }
    }
}

void Win32GD::close()
{
    if (gdiPalette_) {
        SelectPalette(dc_, previousPalette_, FALSE);
        DeleteObject(gdiPalette_);
        gdiPalette_ = nullptr;
    }
    if (dc_) {
        ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }
    if (window_) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
}

void Win32GD::translateKey(UINT virtualKey, UINT scanCode)
{
    BYTE state[256];
    if (!GetKeyboardState(state))
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(GetLastError()));
    const bool altDown = (state[VK_MENU] & 0x80) != 0;
    const bool ctrlDown = (state[VK_CONTROL] & 0x80) != 0;
    bool adjusted = false;
    if (altDown && virtualKey != VK_MENU) {
        state[VK_MENU] = 0;
        adjusted = true;
    } else if (ctrlDown && virtualKey != VK_CONTROL) {
        state[VK_CONTROL] = 0;
        adjusted = true;
    }
    if (adjusted) {
        state[VK_CAPITAL] = 0;
        state[VK_SHIFT] |= 0x80;
    }
    WORD out = 0;
    const int answer = ToAscii(virtualKey, scanCode, state, &out, 0);
    if (answer == 2)
        return;
    const std::uint16_t character = answer == 1 ? std::uint16_t(out & 0xFF) : 0;
    if (DeviceInputTarget* target = DeviceInputTarget::current())
        target->postDeviceEvent(KeyboardEvent(EventId::kKey, character, std::uint8_t(scanCode), keyboardModifiers()));
}

LRESULT Win32GD::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        RECT update{};
        GetUpdateRect(window, &update, FALSE);
        if (DeviceInputTarget* target = DeviceInputTarget::current())
            target->repaintDeviceArea(Region(Rect(update.left, update.top, update.right, update.bottom)));
        // Validated with or without a target, or the same paint comes back.
        ValidateRect(window, nullptr);
        return 0;
    }
    case WM_CLOSE:
    case WM_QUIT:
        Application::instance().postEvent(GenericEvent(EventId::kQuit));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_GETMINMAXINFO:
        if (DeviceInputTarget* target = DeviceInputTarget::current()) {
            const Rect bounds = target->deviceBounds();
            RECT r{0, 0, bounds.width(), bounds.height()};
            AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMaxSize = POINT{r.right - r.left, r.bottom - r.top};
            info->ptMaxTrackSize = info->ptMaxSize;
        }
        return 0;
    case WM_WINDOWPOSCHANGING:
    case WM_CHAR:
    case WM_SYSCHAR:
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        translateKey(UINT(wParam & 0xFFFF), UINT((lParam >> 16) & 0xFF));
        return 0;
    case WM_MOUSEMOVE:
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        mouseEvent(EventId::kMouseMove, wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        mouseEvent(EventId::kMouseDown, wParam, lParam);
        if (GetFocus() != window)
            SetFocus(window);
        return 0;
    case WM_LBUTTONUP:
        mouseEvent(EventId::kMouseUp, wParam, lParam);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

std::uint8_t keyboardModifiers()
{
    std::uint8_t m = 0;
    if (GetKeyState(VK_MENU) & 0x8000)
        m |= Modifier::kAlt;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        m |= Modifier::kCtrl;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        m |= Modifier::kShift;
    if (GetKeyState(VK_CAPITAL) & 0x8001)
        m |= Modifier::kCapsLock;
    if (GetKeyState(VK_NUMLOCK) & 0x8001)
        m |= Modifier::kNumLock;
    return m;
}

void hideConsole(bool hide)
{
    showConsole(hide ? SW_HIDE : SW_SHOWMINIMIZED);
}

void restoreConsole()
{
    showConsole(SW_SHOWNORMAL);
}

Utilities::StringConverter& getStringConverter()
{
    Utilities::StringConverter*& converter = sharedConverter();
    if (!converter) {
        converter = new Utilities::StringConverterWin32(0);
        if (Core::AtExitManager* exits = Core::getAtExitManager())
            exits->registerFunction(&forgetConverter);
    }
    return *converter;
}

} // namespace Tovra::Gui
