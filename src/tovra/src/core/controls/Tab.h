// The label of one page of a tabbed panel: a click reports to the parent,
// which opens the page's controls into the tab; losing the focus closes them.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <array>
#include <cstdint>

namespace Tovra {

class Tab : public System {
public:
    Tab();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~Tab() override;

    static bool Open(Tab* tab, int list, TagList tags = {});
    static void Close(Tab* tab);
    static void Paint(Tab* tab);
    static void DrawLabel(Tab* tab);
    // Closes the page's controls by their kind; others are passed over.
    void closePage();
    System* firstPageControl() override { return pageControls[0]; }

    std::uint8_t pressed = 0;
    std::uint8_t held = 0;
    std::uint8_t alignment = 3;
    std::uint8_t tag32 = 255;
    std::uint16_t pageWidth = 0;
    std::uint16_t pageHeight = 0;
    std::uint32_t symbol = 0;
    std::uint8_t symbolPlacement = 1;
    // The controls of the tab's page; the list ends at the first empty slot.
    std::array<System*, 22> pageControls{};

private:
    void report(std::uint32_t code, std::uint64_t param);
    void paintIn(std::uint8_t state);
};

} // namespace Tovra
