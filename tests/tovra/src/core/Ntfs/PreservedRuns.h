// A recovery filesystem service holding one filesystem on one disk, whose
// runs in use are listed by the test; registered while it lives.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/Preservation/Neighbours/RecoveryFilesystemServer.h"

#include <memory>
#include <utility>
#include <vector>

namespace NtfsTest {

class PreservedRuns : public Tovra::RecoveryFilesystem {
public:
    explicit PreservedRuns(std::vector<std::pair<std::uint64_t, std::uint64_t>> runs) : runs_(std::move(runs)) {}
    // The first run that holds the sector or lies after it.
    std::uint64_t findNextForwardRunInUse(std::uint64_t sector, std::int64_t& first) override
    {
        for (const auto& [f, length] : runs_)
            if (f + length > sector) {
                first = static_cast<std::int64_t>(f);
                return length;
            }
        first = -1;
        return 0;
    }

private:
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs_;
};

class PreservingServer : public Tovra::RecoveryFilesystemServer {
public:
    PreservingServer(int disk, std::shared_ptr<Tovra::RecoveryFilesystem> filesystem)
        : disk_(disk), filesystem_(std::move(filesystem))
    {
        registered_ = Corvane::CorvaneMgr::getStaticHandle().addObject(this, false);
    }
    ~PreservingServer() override
    {
        if (registered_)
            Corvane::CorvaneMgr::getStaticHandle().removeObject(this);
    }
    bool registered() const { return registered_; }
    bool hasRecoveryFilesystem() const override { return true; }
    bool isRecoveryFilesystemOnDisk(int disk) const override { return disk == disk_; }
    std::shared_ptr<Tovra::RecoveryFilesystem> getExistingRecoveryFilesystem(int disk) const override
    {
        return disk == disk_ ? filesystem_ : nullptr;
    }

private:
    int disk_;
    std::shared_ptr<Tovra::RecoveryFilesystem> filesystem_;
    bool registered_ = false;
};

} // namespace NtfsTest
