// While held, a control's client rectangle is its whole area, so that its
// frame is drawn in the control's own coordinates.
#pragma once

#include "tovra/src/core/system/System.h"

namespace Tovra {

class WholeArea {
public:
    explicit WholeArea(System& s) : s_(s), saved_{s.clientX, s.clientY, s.clientWidth, s.clientHeight}
    {
        s.clientX = 0;
        s.clientY = 0;
        s.clientWidth = s.width;
        s.clientHeight = s.height;
    }
    ~WholeArea()
    {
        s_.clientX = saved_[0];
        s_.clientY = saved_[1];
        s_.clientWidth = saved_[2];
        s_.clientHeight = saved_[3];
    }
    WholeArea(const WholeArea&) = delete;
    WholeArea& operator=(const WholeArea&) = delete;

    // The client rectangle outside the hold.
    int clientWidth() const { return saved_[2]; }
    int clientHeight() const { return saved_[3]; }

private:
    System& s_;
    int saved_[4];
};

} // namespace Tovra
