// A window stand-in that records what its controls report, and the
// interface service with its screen on the offscreen display.
#pragma once

#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"

#include "../system/LegacyUiFixture.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace Tovra::Testing {

class Parent : public System {
public:
    Parent()
    {
        kind = Kind::kWindow;
        x = 100;
        y = 100;
        width = 300;
        height = 200;
        clientX = 4;
        clientY = 4;
        clientWidth = 292;
        clientHeight = 192;
        fillColour = 5;
        open = 1;
    }
    void OnMessage(System*, std::uint32_t code, std::uint64_t param) override { seen.emplace_back(code, param); }
    int count(std::uint32_t code) const
    {
        int n = 0;
        for (const auto& [c, p] : seen)
            n += c == code;
        return n;
    }
    std::vector<std::pair<std::uint32_t, std::uint64_t>> seen;
};

class ControlFixture : public LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openScreens();
    }

    Parent parent_;
};

} // namespace Tovra::Testing
