// What check boxes and radio buttons share: a mark in a box with the label
// after it, opened, pointed at and chosen the same way.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>

namespace Tovra {

struct ControlGroup;

class MarkControl : public System {
public:
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~MarkControl() override = default;

    std::uint8_t checked = 0;
    std::uint8_t held = 0;
    // The tick of a check box; stored only on a radio button.
    std::uint32_t symbol = 0;

protected:
    MarkControl();
    bool openMark(std::uint8_t markKind, int list, TagList tags);
    // A press or a release without a press: the box is checked or toggled.
    void choose(std::uint64_t param);
    void setState(std::uint8_t value, bool report);
    void closeMark();
    void paintMark();

    // The geometry of the box and the label after it.
    struct Layout {
        int textWidth;
        int box;
        int labelX;
        int labelWidth;
    };
    Layout layout();
    void drawLabelText(int p);

    // While painting: the client area is the whole control, cut by the
    // parent's client area; false when the control lies outside the parent.
    class PaintScope {
    public:
        explicit PaintScope(MarkControl* c);
        ~PaintScope();
        PaintScope(const PaintScope&) = delete;
        PaintScope& operator=(const PaintScope&) = delete;
        bool visible() const { return visible_; }
        int height() const { return height_; }

    private:
        MarkControl* c_;
        int saved_[4];
        bool visible_ = false;
        int height_ = 0;
    };
    bool isRadio() const;
};

} // namespace Tovra
