// The undo-log reader over a damaged or hostile log: the header and action
// checks, and the reading of every action in order and again from the start.
#include "Filesystem/UndoLog/FilesystemLog.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    using namespace Tovra::Filesystem;
    auto store = std::make_shared<FilesystemLogMemoryStore>(std::vector<std::uint8_t>(data, data + size), size);
    FilesystemLog log(store, size);
    if (!log.checkLog()) {
        return 0;
    }
    FilesystemStatus status;
    log.mount(status, true);
    std::vector<std::uint8_t> action;
    std::uint64_t length = 0;
    const std::uint64_t count = log.getUndoActionCount();
    for (std::uint64_t index = 0; index < count; ++index) {
        (void)log.getUndoAction(index, action, length);
    }
    if (count > 1) {
        (void)log.getUndoAction(count - 1, action, length);
        (void)log.getUndoAction(0, action, length);
    }
    return 0;
}
