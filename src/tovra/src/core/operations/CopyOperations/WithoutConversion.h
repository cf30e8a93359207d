// A trial of the destination's layout without the conversion to GPT.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

class ClonePoint;

// The conversion's settings turned off for a trial plan, and back as they
// were when it goes; the two records as they were before the first plan,
// on both ends.
class WithoutConversion {
public:
    WithoutConversion(ClonePoint& source, ClonePoint& destination, const ImageDriveRecord& from,
                      const ImageDriveRecord& to);
    ~WithoutConversion();
    WithoutConversion(const WithoutConversion&) = delete;
    WithoutConversion& operator=(const WithoutConversion&) = delete;

private:
    void restore();

    ClonePoint& source_;
    ClonePoint& destination_;
    const ImageDriveRecord& from_;
    const ImageDriveRecord& to_;
    std::vector<std::pair<std::string, std::optional<std::string>>> kept_;
};

} // namespace Tovra
