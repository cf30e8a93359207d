// A choice field: one of a list of texts in a framed box, stepped by clicks
// and keys or taken from a drop-down list under it.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <memory>

namespace Tovra {

class Button;
class ListView;
class TextBox;
struct ListItem;

inline constexpr std::uint32_t CYT_CHOICES = 460;
inline constexpr std::uint32_t CYT_LISTHEIGHT = 461;
inline constexpr std::uint32_t CYT_INDEX = 462;

class Cycle : public System {
public:
    Cycle();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Cycle() override;

    static bool Open(Cycle* cycle, int list, TagList tags = {});
    static ListItem* AddItem(Cycle* cycle, const char* text);
    static ListItem* AddItemMsg(Cycle* cycle, std::uint32_t messageId);
    // The row becomes the current choice; the parent is not told.
    static void SetCurrent(Cycle* cycle, ListItem* row);
    static void Paint(Cycle* cycle);
    static void Close(Cycle* cycle);

    ListView* dropDown() const { return list_.get(); }
    TextBox* display() const { return text_.get(); }
    Button* arrow() const { return arrow_.get(); }
    bool listShown() const;

    std::uint8_t index = 0;
    ListItem* current = nullptr;
    std::uint8_t pressed = 0;
    std::int16_t listHeight = 50;
    std::uint32_t symbolTag = 0;

private:
    void step(bool forward, bool queued);
    void show(ListItem* row);
    void openDropDown();
    int indexOf(const ListItem* row) const;

    std::unique_ptr<ListView> list_;
    std::unique_ptr<TextBox> text_;
    std::unique_ptr<Button> arrow_;
};

} // namespace Tovra
