// List views opened by a test, closed again after it with the state all
// list views share.
#pragma once

#include "tovra/src/core/controls/ListView.h"

#include "ControlFixture.h"

#include <deque>

namespace Tovra::Testing {

class ListViewFixture : public ControlFixture {
protected:
    void TearDown() override
    {
        for (ListView& lv : views_)
            if (lv.state != 0)
                ListView::Close(&lv);
        views_.clear();
        ListView::buttonHeld = false;
        ListView::dragMode = 0;
        ListView::lastActed = nullptr;
        ControlFixture::TearDown();
    }

    std::deque<ListView> views_;
};

} // namespace Tovra::Testing
