// OutputDebugString: text for an attached debugger. There is none here; the
// text goes to the sink a test or the trace installs, else nowhere.
#pragma once

#include "Platform/Types.h"

#include <functional>
#include <string_view>

void OutputDebugStringA(LPCSTR text);

namespace Tovra::Platform {

// Installs (empty removes) the receiver of every OutputDebugString text.
void setDebugOutputSink(std::function<void(std::string_view)> sink);

}
