#include "tovra/src/core/base/QrMemory.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"

#include "Core/Trace.h"

#include <cstdlib>

namespace Tovra {

void* QrMalloc(std::size_t size, const char* label)
{
    Core::TraceScope scope("QrMalloc");
    void* block = std::calloc(size == 0 ? 1 : size, 1);
    if (block == nullptr)
        raiseSystemError(static_cast<int>(ERROR_MALLOC_FAILURE), label != nullptr ? label : "");
    return block;
}

void QrFree(void* block, const char* label)
{
    (void)label;
    Core::TraceScope scope("QrFree");
    std::free(block);
}

} // namespace Tovra
