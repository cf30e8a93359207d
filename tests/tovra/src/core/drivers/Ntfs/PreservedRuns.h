// A recovery filesystem service holding one catalogue on one disk, whose
// sectors in use are the runs the test lists; registered while it lives.
#pragma once

#include "Disk/TestDrive.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include <memory>
#include <utility>
#include <vector>

namespace NtfsTest {

// {first sector, count} of each run in use.
struct PreservedRuns {
    explicit PreservedRuns(std::vector<std::pair<std::uint64_t, std::uint64_t>> list) : runs(std::move(list)) {}
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
};

class PreservingServer : public Tovra::RecoveryFilesystemServer {
public:
    PreservingServer(int disk, const std::shared_ptr<PreservedRuns>& runs)
        : disk_(disk), filesystem_(std::make_shared<Tovra::Filesystem::RecoveryFilesystem>(
                           std::make_shared<Tovra::Testing::TestDrive>(disk, 4, 512), nullptr, nullptr))
    {
        for (const auto& [first, count] : runs->runs)
            filesystem_->markExtentInUse({static_cast<std::int64_t>(first), static_cast<std::int64_t>(count)});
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
    std::shared_ptr<Tovra::Filesystem::RecoveryFilesystem> getExistingRecoveryFilesystem() const override
    {
        return filesystem_;
    }

private:
    int disk_;
    std::shared_ptr<Tovra::Filesystem::RecoveryFilesystem> filesystem_;
    bool registered_ = false;
};

} // namespace NtfsTest
