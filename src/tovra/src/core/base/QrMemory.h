// The legacy clone code's named buffers: zero-filled, the name serving the
// failure message and the call-scope trace.
#pragma once

#include <cstddef>

namespace Tovra {

// A zero-filled block; raises ERROR_MALLOC_FAILURE with the label when none can be had.
void* QrMalloc(std::size_t size, const char* label);
void QrFree(void* block, const char* label);

} // namespace Tovra
