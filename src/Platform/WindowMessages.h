// Windows without a screen: window classes, windows that only receive
// messages, their timers and the thread's message pump (PeekMessage and
// DispatchMessage). Device-change notifications registered for a window
// (Platform/DeviceNotification.h) arrive through the same pump.
#pragma once

#include "Platform/Types.h"

using HWND = void*;
using HINSTANCE = void*;
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HMENU = void*;
using ATOM = WORD;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

#define WM_DESTROY 0x0002u
#define WM_TIMER 0x0113u
#define WM_DEVICECHANGE 0x0219u

#define WS_POPUP 0x80000000u

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

#define ERROR_INVALID_WINDOW_HANDLE 1400u
#define ERROR_CANNOT_FIND_WND_CLASS 1407u
#define ERROR_CLASS_ALREADY_EXISTS 1410u
#define ERROR_CLASS_DOES_NOT_EXIST 1411u
#define ERROR_CLASS_HAS_WINDOWS 1412u

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// Class names compare without regard to case. A class needs a name and a
// window procedure (ERROR_INVALID_PARAMETER); a taken name gives
// ERROR_CLASS_ALREADY_EXISTS.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
// ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of
// the class exist.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Every window is a hidden top-level window; the position, size, parent and
// menu are kept by nobody. ERROR_CANNOT_FIND_WND_CLASS for an unknown class.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
// Stops the window's timers and ends the device notifications registered
// for it; ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);

// A window timer: WM_TIMER with the id in wParam once period milliseconds
// have passed since it was set or last reported (ticks that pass unpumped
// give one message). Setting an id again restarts it. Gives the id, or 1 for
// id 0; 0 with ERROR_INVALID_WINDOW_HANDLE. Timers without a window are not
// kept here (0, ERROR_INVALID_PARAMETER).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT period, TIMERPROC callback);
// The id given to or returned by SetTimer. ERROR_INVALID_PARAMETER when no
// such timer runs.
BOOL KillTimer(HWND window, UINT_PTR id);

// Handles no message itself: 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes the next message for the window (null: any window) within
// [first, last] (0, 0: any message): device-change messages first, in the
// order the events arrived, then due timers. Never waits. FALSE when nothing
// is pending. With PM_NOREMOVE the message stays pending.
BOOL PeekMessageA(MSG* message, HWND window, UINT first, UINT last, UINT removeFlags);
// Calls the window procedure of the message's window; 0 when it has none.
LRESULT DispatchMessageA(const MSG* message);
