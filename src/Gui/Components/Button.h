// The toolkit's push button: a control with a rich-text title, drawn as an
// octagonal frame, activated by the mouse, by its window's keys and by an
// Alt mnemonic (the title's "key" element).
#pragma once

#include "Gui/Components/Control.h"

#include <memory>

namespace Tovra::Xml {
class Node;
}

namespace Tovra::Gui {

namespace EventId {
inline constexpr std::uint32_t kButtonActivated = 0x40000;
inline constexpr std::uint32_t kSetAsDefault = 0x40001;
inline constexpr std::uint32_t kSelectionChanged = 0x40002;
} // namespace EventId

class Button : public Control {
public:
    Button(std::u16string id, std::shared_ptr<Xml::Node> title, EventHandler* handler, bool visible, bool tabStop);
    ~Button() override;

    HandlerFunction handlerFor(const Event& event) override;
    Size getMinimumSize() override;

    const std::shared_ptr<Xml::Node>& title() const { return title_; }
    void setTitle(std::shared_ptr<Xml::Node> title);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);
    void activate();
    using Control::setPressed;
    // Also "default" and "selected".

protected:
    Button(std::u16string id, std::shared_ptr<Xml::Node> title, EventHandler* handler, bool selected, bool visible,
           bool tabStop);

private:
    void onPaint(const Event& event);
    void onActivate(const Event& event);
    void onSetEnabled(const Event& event);
    void onShowKeyboardCues(const Event& event);
    void onMouseDown(const Event& event);
    void onMouseUp(const Event& event);
    void onMnemonic(const Event& event);
    void onSetAsDefault(const Event& event);
    void onRedrawControl(const Event& event);
    void xmlButton(const Event& event);
    void xmlDefault(const Event& event);
    void xmlSelected(const Event& event);

    std::shared_ptr<Xml::Node> title_;
    bool selected_;
};

} // namespace Tovra::Gui
