// Boot entries from firmware and images: the first byte chooses the parser,
// the rest is its input. Whatever parses is written back over a copy of its
// own bytes and must read back as what it wrote.
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiLoadOption.h"
#include "TvRegUpd/BcdDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void bcdElement(const std::uint8_t* data, std::size_t size)
{
    Tovra::TvRegUpd::BcdDevice device(0x11000001, data, size);
    std::vector<std::uint8_t> copy(data, data + size);
    if (device.write(copy.data(), copy.size()) != device.isValid())
        std::abort();
    // Reserved padding is written as zeros, so a rewrite need not give the
    // input's bytes; it must read back as itself.
    if (device.isValid()) {
        const Tovra::TvRegUpd::BcdDevice again(0x11000001, copy.data(), copy.size());
        std::vector<std::uint8_t> twice = copy;
        if (!again.isValid() || !again.write(twice.data(), twice.size()) || twice != copy)
            std::abort();
    }
    Tovra::TvRegUpd::DiskLocation to;
    to.style = Tovra::TvRegUpd::DiskLocation::kMbr;
    to.diskSignature = 0x9abcdef0;
    device.retarget(Tovra::TvRegUpd::DiskLocation{}, to);
    device.write(copy.data(), copy.size());
}

void devicePath(const std::uint8_t* data, std::size_t size)
{
    const Tovra::Efi::EfiDevicePath path(data, size);
    if (!path.isValid())
        return;
    if (path.totalLength() > size)
        std::abort();
    std::vector<std::uint8_t> out(path.totalLength());
    std::uint8_t* cursor = out.data();
    std::size_t remaining = out.size();
    if (!path.generateData(cursor, remaining) || remaining != 0)
        std::abort();
    const Tovra::Efi::EfiDevicePath again(out.data(), out.size());
    if (!(again == path))
        std::abort();
    (void)path.dump();
}

void loadOption(const std::uint8_t* data, std::size_t size)
{
    const Tovra::Efi::EfiLoadOption option(data, size);
    if (!option.isValid())
        return;
    if (option.totalLength() > size)
        std::abort();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(option.totalLength()));
    if (!option.generateData(out.data(), out.size()))
        std::abort();
    const Tovra::Efi::EfiLoadOption again(out.data(), out.size());
    if (!again.isValid() || again.totalLength() != out.size())
        std::abort();
    (void)option.dump();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    switch (data[0] % 3) {
    case 0:
        bcdElement(data + 1, size - 1);
        break;
    case 1:
        devicePath(data + 1, size - 1);
        break;
    default:
        loadOption(data + 1, size - 1);
        break;
    }
    return 0;
}
