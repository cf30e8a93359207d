// The FAT copy's request for a reserved contiguous file on the destination
// (the CVTAREA switch).
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

enum class CvtUnit : std::int32_t {
    PercentOfDisk = 0, // "%DISK", "DISK"
    PercentOfFree = 1, // "%FREE", "FREE"
    GB = 2,
    KB = 3,
    MB = 4,
};

struct CvtSize {
    std::uint64_t value = 0;
    CvtUnit unit = CvtUnit::PercentOfDisk;

    bool operator==(const CvtSize&) const = default;
};

inline constexpr const char* kDefaultCvtareaFileName = "CVTAREA.TMP";

class CvtareaSetup {
public:
    // Back to the defaults; enabled as asked.
    void reset(bool enable);
    void setFileName(const std::string& name) { fileName_ = name; }
    void setSize(CvtSize size) { size_ = size; }
    void setFirstCluster(CvtSize firstCluster) { firstCluster_ = firstCluster; }

    bool isEnabled() const { return enabled_; }
    const std::string& getFileName() const { return fileName_; }
    CvtSize getSize() const { return size_; }
    CvtSize getFirstCluster() const { return firstCluster_; }

private:
    bool enabled_ = false;
    std::string fileName_ = kDefaultCvtareaFileName;
    CvtSize size_;
    CvtSize firstCluster_;
};

// The one request of the process.
CvtareaSetup& cvtareaSetup();

} // namespace Tovra
