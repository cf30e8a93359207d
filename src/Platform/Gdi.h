// Windows with a caption shown on the display, their device contexts,
// palettes, bitmap copies, keyboard state and cursor. A window of a
// registered class whose style has WS_CAPTION is a window on the display
// with the asked client size (the window manager draws the frame, so
// AdjustWindowRect adds none) and the class name as its WM_CLASS. The
// display is a true-colour target: palettes are kept, not realised, and
// StretchDIBits maps the colour table of an 8-bit DIB into the window.
// Without a display (no X11 or Wayland server) such a window cannot be
// created: CreateWindowExA answers null with ERROR_NOT_SUPPORTED and no
// display is ever opened.
#pragma once

#include "Platform/WindowMessages.h"

#include <cstdint>
#include <vector>

using HDC = void*;
using HPALETTE = void*;
using HGDIOBJ = void*;
using COLORREF = DWORD;
using LPCRECT = const struct RECT*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct LOGPALETTE {
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

#define WS_OVERLAPPEDWINDOW 0x00CF0000u
#define WS_CAPTION 0x00C00000u
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_OWNDC 0x0020u
#define CW_USEDEFAULT (int(0x80000000u))
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOW 5
#define SWP_NOZORDER 0x0004u
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define DIB_RGB_COLORS 0u
#define SRCCOPY 0x00CC0020u
#define BI_RGB 0u
#define CLR_INVALID 0xFFFFFFFFu

#define WM_PAINT 0x000Fu
#define WM_CLOSE 0x0010u
#define WM_QUIT 0x0012u
#define WM_ERASEBKGND 0x0014u
#define WM_GETMINMAXINFO 0x0024u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_KEYDOWN 0x0100u
#define WM_KEYUP 0x0101u
#define WM_CHAR 0x0102u
#define WM_SYSKEYDOWN 0x0104u
#define WM_SYSKEYUP 0x0105u
#define WM_SYSCHAR 0x0106u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define MK_LBUTTON 0x0001u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u

#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_NUMLOCK 0x90

// Cursor names of LoadCursorA.
#define IDC_ARROW (reinterpret_cast<LPCSTR>(32512))
#define IDC_IBEAM (reinterpret_cast<LPCSTR>(32513))
#define IDC_WAIT (reinterpret_cast<LPCSTR>(32514))

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// TRUE when the window was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
// The display; its rectangle is the display's bounds.
HWND GetDesktopWindow();
// The client area's place on the display (no frame).
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// The area exposed since the last ValidateRect; FALSE when there is none.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Null: the whole client area.
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL TranslateMessage(const MSG* message);
HWND GetFocus();
HWND SetFocus(HWND window);
// The class is matched without regard to case, the caption exactly (null:
// any); top-level windows only (parent and after null).
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName);
BOOL GetCursorPos(POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HBRUSH CreateSolidBrush(COLORREF colour);
HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// A true-colour target has nothing to realise: 0.
UINT RealizePalette(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
// Copies without scaling (source and destination sizes must be equal) an
// uncompressed 8-bit bottom-up DIB through its colour table into the
// window and shows it. Gives the number of rows copied, 0 on failure.
int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
// 0x00BBGGRR of a client pixel; CLR_INVALID outside the client area.
COLORREF GetPixel(HDC dc, int x, int y);

// The stand-in's own key state (the keys pressed in its windows).
BOOL GetKeyboardState(BYTE* state);
SHORT GetKeyState(int virtualKey);
// US layout.
int ToAscii(UINT virtualKey, UINT scanCode, const BYTE* keyState, WORD* character, UINT flags);

namespace Tovra::Platform {

// Whether a display was opened by this process.
bool displayOpened();

// For tests on the offscreen display (SDL_VIDEODRIVER=offscreen): the
// pixels of the window's surface as 0x00RRGGBB, row by row from the top;
// and input injected as the display's own events. Key codes are USB HID
// usage ids (A 4, Enter 40, F1 58, Left Ctrl 224, Left Alt 226).
std::vector<std::uint32_t> windowSurfacePixels(HWND window, int& width, int& height);
void injectKey(std::uint32_t usbUsage, bool down);
void injectMouseMove(HWND window, int x, int y);
void injectMouseButton(HWND window, int x, int y, bool down);
void injectClose(HWND window);
void injectExpose(HWND window);

} // namespace Tovra::Platform
