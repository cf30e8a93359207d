// The boot menus of older Windows read from a volume: the first byte
// chooses boot.ini or msdos.sys, the rest is the file. Every option must
// name a partition and a path; an installation must have a path.
#include "MemoryStream.h"
#include "TvRegUpd/WindowsBootConfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using Tovra::TvRegUpd::WindowsBootConfig;
    if (size == 0)
        return 0;
    auto stream = std::make_shared<Tovra::Fuzz::MemoryStream>(data + 1, size - 1);
    if (data[0] & 1) {
        Tovra::TvRegUpd::WindowsInstallList list;
        WindowsBootConfig::analyseMsdosSys(u"1:1", stream, list);
        if (list.size() > 1 || (!list.empty() && (list.front().path.empty() || list.front().isDefault)))
            std::abort();
        return 0;
    }
    for (const Tovra::TvRegUpd::BootOption& option : WindowsBootConfig::enumBootOptions(stream))
        if (option.path.empty() || option.path.front() != u'\\')
            std::abort();
    return 0;
}
