// A percentage shown as a bar growing from the left inside a sunken frame;
// each new value paints only what it adds.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

namespace Tovra {

class ProgressBar : public System {
public:
    ProgressBar();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~ProgressBar() override = default;

    static bool Open(ProgressBar* bar, int list, TagList tags = {});
    static void SetValue(ProgressBar* bar, int percentage);
    static void Paint(ProgressBar* bar);
    static void Close(ProgressBar* bar);
    // The last percentage and bar length drawn, shared by all bars.
    static void resetShared();

    TvMap* fillImage = nullptr;
};

} // namespace Tovra
