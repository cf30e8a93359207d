// The pop-up menu: a framed column of item buttons with hot keys and
// submenus; a chosen item tells the menu's parent its id.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <string>

namespace Tovra {

class Button;

class Menu : public System {
public:
    struct Item {
        Item* next = nullptr;
        Item* previous = nullptr;
        Menu* submenu = nullptr;
        Button* button = nullptr;
        std::string title;
        TvMap* image = nullptr;
        std::int16_t id = 0;
        std::uint8_t disabled = 0;
        std::uint8_t hotKey = 0;
        std::uint64_t helpId = 0;
    };

    Menu();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Menu() override;

    static bool Open(Menu* menu, int list, TagList tags = {});
    int AddMenuItem(std::uint32_t titleId, TvMap* image, std::int16_t id, std::uint32_t hotKeyId, Menu* submenu,
                    std::uint64_t helpId);
    void DisableItem(std::int16_t id);
    Item* FindItem(std::int16_t id);
    bool ShowMenu(int x, int y, int placement);
    void CloseMenu(bool closeAll);
    static void Close(Menu* menu);
    void Paint();

    bool itemHasSubmenu(std::int16_t id);
    Item* items() const { return items_; }
    bool isShown() const { return shown_ != 0; }
    Menu* parentMenu() const { return parentMenu_; }

private:
    Item* itemOf(const System* button);
    void showSubmenu(Item* item);
    // The pointer is on the parent menu's row that opened this menu.
    bool onOpeningRow(int px, int py) const;
    void paintMarks();
    void focusButton(Button* button);
    void moveSelection(bool forward);

    Item* items_ = nullptr;
    std::uint8_t shown_ = 0;
    std::uint8_t stripColour_ = 0;
    std::int32_t leftMargin_ = 0;
    std::uint8_t shadowOn_ = 1;
    std::uint8_t shadowSize_ = 8;
    std::int16_t shadowWidth_ = 0;
    std::int16_t shadowHeight_ = 0;
    std::uint8_t stayOpen_ = 0;
    Menu* parentMenu_ = nullptr;
    TvMap* backMap_ = nullptr;
};

} // namespace Tovra
