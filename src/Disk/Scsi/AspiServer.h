// The service through which the system finds its SCSI adapters.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/Scsi/AspiAdapter.h"

#include <cstddef>
#include <vector>

namespace Tovra::Disk {

class AspiServer : public Corvane::CorvaneObject {
public:
    ~AspiServer() override;
    // "AspiServer"
    const char* getName() const override;

    virtual std::size_t getAdapterCount() = 0;
    // index below getAdapterCount.
    virtual AspiAdapterRef getAdapter(std::size_t index) = 0;
};

} // namespace Tovra::Disk
