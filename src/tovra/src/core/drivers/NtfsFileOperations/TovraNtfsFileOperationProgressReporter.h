// Shows the file-operation manager's progress: status messages and the
// percentage through the clone engine, the current file in the progress
// window, the added files' sizes in the source point's progress count.
#pragma once

#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationProgressListener.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;

class TovraNtfsFileOperationProgressReporter : public NtfsFileOperationProgressListener {
public:
    // Registers with the manager "NtfsFileOperationManager".
    TovraNtfsFileOperationProgressReporter(ClonePoint* point, bool isCheck, std::int64_t sectorSize);
    ~TovraNtfsFileOperationProgressReporter() override;

    void deletionsStarted() override;
    void deletingFile(const std::u16string& name) override;
    void deletionsFinished() override;
    void additionsStarted() override;
    void addingFile(const std::u16string& name, std::int64_t size) override;
    void addingDirectory(const std::u16string& name) override;
    void additionsFinished() override;

private:
    void showMessage(std::uint32_t id);
    void paintPercentCopied();

    bool mIsCheck;
    std::int64_t mSectorSize;
    ClonePoint* mpPoint;
};

} // namespace Tovra
