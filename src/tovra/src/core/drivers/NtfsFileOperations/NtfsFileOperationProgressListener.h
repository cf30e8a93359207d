// Told about the progress of the file-operation manager's checks and applies.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class NtfsFileOperationProgressListener {
public:
    virtual void deletionsStarted() = 0;
    // The first name the deletion record lists.
    virtual void deletingFile(const std::u16string& name) = 0;
    virtual void deletionsFinished() = 0;
    virtual void additionsStarted() = 0;
    // The file's own name and its size in bytes.
    virtual void addingFile(const std::u16string& name, std::int64_t size) = 0;
    virtual void addingDirectory(const std::u16string& name) = 0;
    virtual void additionsFinished() = 0;
    virtual ~NtfsFileOperationProgressListener() = default;
};

} // namespace Tovra
