// The first service of the disk level; it has no operations of its own.
#pragma once

#include "Core/CorvaneObject.h"

namespace Tovra::Disk {

class DiskConfigurationServer : public Corvane::CorvaneObject {
public:
    ~DiskConfigurationServer() override;
    // "DiskConfigurationServer"
    const char* getName() const override;
};

} // namespace Tovra::Disk
