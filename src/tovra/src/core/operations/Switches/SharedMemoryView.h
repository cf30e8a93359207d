// A view of a named file mapping, wiped and released when closed.
#pragma once

#include "Platform/Types.h"

#include <cstddef>

namespace Tovra {

class SharedMemoryView {
public:
    SharedMemoryView() = default;
    ~SharedMemoryView();
    SharedMemoryView(const SharedMemoryView&) = delete;
    SharedMemoryView& operator=(const SharedMemoryView&) = delete;

    // Maps size bytes of the existing mapping called name for reading and
    // writing; the view's earlier mapping is closed first. Null on failure,
    // for a null name, and for a mapping whose object belongs to another
    // user (ERROR_ACCESS_DENIED).
    void* open(const char* name, std::size_t size);
    // Fills the view with zeros, unmaps it and closes the mapping handle.
    void close();

    void* address() const noexcept { return address_; }
    std::size_t size() const noexcept { return size_; }

private:
    void* address_ = nullptr;
    HANDLE mapping_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace Tovra
