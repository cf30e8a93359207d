// The options panel of the main menu: tabs of check boxes and radio buttons
// over a copy of the settings file's options; Accept applies the copy to
// the run, Save Settings also writes it to the settings file.
#pragma once

#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/Tab.h"
#include "tovra/src/core/controls/Window.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra {

class LegacyInterface;

// One tab: its options and their edited states.
struct OptionsTab {
    Tab tab;
    int first = 0;
    int count = 0;
    std::vector<std::uint8_t> edited;
};

class OptionsWin : public Window {
public:
    OptionsWin();
    ~OptionsWin() override;
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    System* currentTab() override { return current < tabs.size() ? &tabs[current]->tab : nullptr; }

    // Opens the panel with its buttons and tabs; the run's options are read
    // into the tabs' edited states.
    void open(bool withSaveTab);
    void close();
    // Draws the current tab's page when it is not drawn yet.
    void drawPage();
    // Selects the tab (0-based), as a click on it does.
    void selectTab(std::size_t index);
    // The edited states into the option table.
    void storeEdited() const;

    // 127 while the panel runs, 1 after Accept, 0 after Cancel or Escape.
    int result = 127;
    std::vector<std::unique_ptr<OptionsTab>> tabs;
    std::size_t current = 0;
    bool pageDrawn = false;
    Button accept;
    Button cancel;
    // The controls of the drawn page, by option index (the Save Settings
    // button on its own tab).
    std::vector<std::pair<int, std::unique_ptr<System>>> page;
    std::array<ControlGroup, 5> groups;
    bool saveTabShown = false;

private:
    void closePage();
    void saveSettings();
    // Left, Right, Up and Down among the tabs and the page's controls.
    void moveSelection(std::uint16_t key);
    int tabIndexOf(const System* control) const;
    std::vector<System*> reachable() const;
};

// Runs the panel until Accept, Cancel or Escape.
void PaintOptions(LegacyInterface& ui);

} // namespace Tovra
