// A top-level container on the desktop: keyboard focus among its
// controls, focus display, the invalid region waiting to be redrawn, key
// handling, centring and placement when shown.
#pragma once

#include "Gui/Components/Component.h"

#include <memory>

namespace Tovra::Gui {

class Control;
namespace Font {
struct Data;
}
} // namespace Tovra::Gui

namespace Tovra::Xml {
class Node;
}

namespace Tovra::Gui {

class Window : public Component {
public:
    static constexpr std::uint32_t kKeyboardCues = 8;

    Window(const Colour& foreColour, const Colour& backColour, const Font::Data* font,
           std::shared_ptr<Xml::Node> title = nullptr);
    ~Window() override;

    HandlerFunction handlerFor(const Event& event) override;
    int integerQuery() override { return -1; }
    Window* getWindow() override { return this; }
    void doToFront(Component* child) override;
    void doToBack(Component* child) override;
    virtual Control* doGetDefaultButton() { return nullptr; }
    virtual void doSetDefaultButton(Control*);

    void centre();
    void cycleFocus(bool forward);
    void cycleFocusToSibling(bool forward);
    void setFocus(Control* control);
    void setShowFocus(bool show);
    void setDefaultButton(Control* button);
    Control* getDefaultButton();
    Control* focusedControl();
    bool isActive() const;
    bool isFrontWindow() const;
    bool isFocusVisible() const;

    // The title's rich text; may be null.
    const std::shared_ptr<Xml::Node>& title() const { return title_; }
    void setTitle(std::shared_ptr<Xml::Node> title);

    const Font::Data* font() const { return font_; }
    std::uint32_t flags() const { return flags_; }
    void setFlags(std::uint32_t flags) { flags_ = flags; }
    EventHandler* notifyTarget() const { return notifyTarget_; }
    Region& invalidRegion() { return invalidRegion_; }
    bool showFocus() const { return showFocus_; }

protected:
    void onValidate(const Event& event);

private:
    void onSetVisible(const Event& event);
    void onCentreWindow(const Event& event);
    void onChar(const Event& event);
    void xmlTitle(const Event& event);

    const Font::Data* font_;
    std::shared_ptr<Xml::Node> title_;
    std::uint32_t flags_ = 0;
    EventHandler* notifyTarget_;
    Region invalidRegion_;
    Control* focus_ = nullptr;
    bool showFocus_ = false;
};

} // namespace Tovra::Gui
