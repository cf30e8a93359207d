// lilo.conf as a LILO repair reads it, over hostile text: both passes of
// the keywords, then every entry's label and alias looked up among the
// entries and the files of a /boot partition, whose symbolic links (some
// pointing at each other) are followed. The seeds are configurations of
// each kind the repair meets.
#include "Support/QuietEngine.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

std::shared_ptr<Tovra::LiloTarget> bootFile(const std::string& path, const std::string& link)
{
    auto record = std::make_shared<Tovra::LiloTarget>();
    record->path = path;
    Tovra::LiloBlocks blocks{};
    std::memcpy(blocks.data(), link.data(), std::min<std::size_t>(link.size(), sizeof blocks));
    record->blocks = blocks;
    record->size = static_cast<std::uint32_t>(link.empty() ? 4096 : link.size());
    record->other = !link.empty();
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    ClonePoint source;
    ClonePoint destination;
    LiloClass_22_3 lilo(source, destination, 1, nullptr);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Paths of even length are found, with pointers from their bytes.
    lilo.parseConfiguration(text, [](const std::string& path, LiloBlocks& blocks, std::uint32_t& bytes) {
        if (path.size() % 2 != 0)
            return false;
        blocks.fill(static_cast<std::uint32_t>(path.size()));
        bytes = static_cast<std::uint32_t>(path.size() * 512);
        return true;
    });
    if (lilo.entryCount != static_cast<int>(lilo.entries.size()) || lilo.defaultEntry < 0 ||
        (lilo.defaultEntry > 0 && lilo.defaultEntry >= lilo.entryCount))
        std::abort();
    lilo.SetDefaultNames();
    lilo.bootFiles = {bootFile("vmlinuz", ""),       bootFile("initrd.img", ""),
                      bootFile("kernel", "vmlinuz"), bootFile("old", "/boot/kernel"),
                      bootFile("loop", "./loop2"),   bootFile("loop2", "loop"),
                      bootFile("dir", "sub"),        bootFile("sub/vmlinuz", ""),
                      bootFile("self", "self"),      bootFile("long", std::string(70, 'x'))};
    for (const auto& entry : lilo.entries) {
        for (const std::string* name : {&entry->label, &entry->alias, &entry->path}) {
            if (name->empty())
                continue;
            if (const std::shared_ptr<LiloTarget> found = lilo.LookupLabel(*name); found && found->initrd)
                (void)found->initrd->path.size();
            (void)lilo.FindTarget(*name);
        }
    }
    for (const char* name : {"dir/vmlinuz", "old", "loop", "kernel", "long", "self"})
        (void)lilo.FindTarget(name);
    return 0;
}
