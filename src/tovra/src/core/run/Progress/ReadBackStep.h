// The capture's read-back of its image as a step of the operation's
// progress: planned from the capture's start, running while the image is
// read again.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;

struct ReadBackProgress {
    bool planned = false;        // the running capture reads its image back
    ClonePoint* image = nullptr; // while the read-back runs
};

const ReadBackProgress& readBackProgress() noexcept;

// The capture's image will be read back when the copy ends.
class ReadBackPlan {
public:
    explicit ReadBackPlan(bool planned) noexcept;
    ~ReadBackPlan();
    ReadBackPlan(const ReadBackPlan&) = delete;
    ReadBackPlan& operator=(const ReadBackPlan&) = delete;
};

// The read-back runs: its progress is image's.
class ReadBackStep {
public:
    explicit ReadBackStep(ClonePoint& image) noexcept;
    ~ReadBackStep();
    ReadBackStep(const ReadBackStep&) = delete;
    ReadBackStep& operator=(const ReadBackStep&) = delete;
};

} // namespace Tovra
