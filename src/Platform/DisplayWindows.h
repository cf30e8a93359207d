// The display behind the windows with a caption (Platform/Gdi.h), as the
// window table of Platform/WindowMessages.cpp uses it.
#pragma once

#include "Platform/WindowMessages.h"

#include <vector>

namespace Tovra::Platform::DisplayWindows {

// Opens the display on first use; false (and no display opened) when
// there is none.
bool create(HWND handle, LPCSTR className, LPCSTR title);
void destroy(HWND handle);
// The display's input since the last call, as window messages.
std::vector<MSG> takeMessages();
// The thread's key state follows a key message as it leaves the queue.
void messageTaken(const MSG& message);
// A WM_PAINT for the first window with an exposed area not yet validated.
bool paintPending(HWND filter, MSG& message);

} // namespace Tovra::Platform::DisplayWindows
