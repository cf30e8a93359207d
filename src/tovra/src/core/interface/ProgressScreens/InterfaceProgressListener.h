// The legacy interface as a listener of the clone engine: it keeps the
// name of the file being copied for the progress screen's file box.
#pragma once

#include "tovra/src/core/run/Progress/ProgressCallback.h"

namespace Tovra {

class LegacyInterface;

class InterfaceProgressListener : public ProgressCallback {
public:
    explicit InterfaceProgressListener(LegacyInterface& ui) : ui_(ui) {}

    void onProgress0(std::uint64_t) override {}
    void onMessage(const std::string&) override {}
    void prePartitionClone(ClonePoint*) override {}
    void postPartitionClone(ClonePoint*) override {}
    // Unless quiet (the point's setting, else the settings store's): the
    // name, at most 4094 characters, waits for the file box.
    void preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t count) override;
    void fileClone(ClonePoint*, const std::u16string&) override {}
    void postFileClone(ClonePoint*, const std::u16string&) override {}
    void recordBadSectors(Disk::BlockDevice&, std::uint64_t, std::vector<std::uint64_t>&) override {}

private:
    LegacyInterface& ui_;
};

} // namespace Tovra
