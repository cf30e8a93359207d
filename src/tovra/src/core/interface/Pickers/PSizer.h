// The bar of the destination-size screen: the destination partitions side
// by side, each as wide as its share of the disk; dragging the boundary
// between two of them resizes both through the layout.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstdint>
#include <vector>

namespace Tovra {

namespace Kind {
inline constexpr std::uint8_t kPSizer = 12;
} // namespace Kind

class ClonePoint;

// x truncated toward zero, but exactly one half away from zero rounds
// outward; values within 1e-6 of a whole number stay as they are.
double snapToWhole(double x);

class PSizer : public System {
public:
    PSizer(ClonePoint* source, ClonePoint* destination);
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~PSizer() override;

    static bool Open(PSizer* sizer, int list, TagList tags = {});
    static void SetPartitions(PSizer* sizer, const ImageDriveRecord& record);
    static void SetTotal(PSizer* sizer, std::int64_t megabytes);
    static void SetSize(PSizer* sizer, std::size_t index, std::int64_t megabytes);
    static void Paint(PSizer* sizer);
    // Follows the pointer while the left button holds a boundary.
    static void Drag(PSizer* sizer);
    // The size in MB the layout accepts for partition index grown by delta.
    static double ApplySize(PSizer* sizer, double delta, std::size_t index);
    static void Close(PSizer* sizer);

    // The open sizer, or none.
    static PSizer* open();
    // The 1-based partition whose right edge is dragged, 0 for none.
    static int draggedBoundary();

    double total = 0;
    std::vector<double> sizes;
    std::vector<TvMap*> numbers;
    ClonePoint* source = nullptr;
    ClonePoint* destination = nullptr;

private:
    void freeNumbers();
};

} // namespace Tovra
