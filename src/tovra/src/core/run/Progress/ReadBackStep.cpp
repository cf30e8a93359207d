#include "tovra/src/core/run/Progress/ReadBackStep.h"

namespace Tovra {

namespace {

ReadBackProgress gReadBack;

} // namespace

const ReadBackProgress& readBackProgress() noexcept
{
    return gReadBack;
}

ReadBackPlan::ReadBackPlan(bool planned) noexcept
{
    gReadBack.planned = planned;
}

ReadBackPlan::~ReadBackPlan()
{
    gReadBack = ReadBackProgress{};
}

ReadBackStep::ReadBackStep(ClonePoint& image) noexcept
{
    gReadBack.image = &image;
}

ReadBackStep::~ReadBackStep()
{
    gReadBack = ReadBackProgress{};
}

} // namespace Tovra
