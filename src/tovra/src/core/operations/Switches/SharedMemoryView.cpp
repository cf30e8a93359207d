#include "tovra/src/core/operations/Switches/SharedMemoryView.h"

#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/SharedMemory.h"

#include <cstring>
#include <optional>

namespace Tovra {

SharedMemoryView::~SharedMemoryView()
{
    close();
}

void* SharedMemoryView::open(const char* name, std::size_t size)
{
    if (name == nullptr)
        return nullptr;
    close();
    mapping_ = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name);
    if (mapping_ == nullptr)
        return nullptr;
    // Only a block of our own user may hand over credentials.
    const std::optional<bool> own = Platform::isMappingOwnedByCurrentUser(mapping_);
    if (!own || !*own) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    void* address = MapViewOfFile(mapping_, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
    if (address == nullptr)
        return nullptr;
    address_ = address;
    size_ = size;
    return address_;
}

void SharedMemoryView::close()
{
    if (address_ != nullptr) {
        volatile unsigned char* bytes = static_cast<volatile unsigned char*>(address_);
        for (std::size_t i = 0; i < size_; ++i)
            bytes[i] = 0;
        UnmapViewOfFile(address_);
        address_ = nullptr;
        size_ = 0;
    }
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
    }
}

} // namespace Tovra
