// The options panel driven by keys from the main menu: the arrows walk the
// tabs and the page, Enter on a tab shows it and Escape leaves the panel.
#include "../screens/ScreenMachineFixture.h"

#include "tovra/src/core/controls/Menu.h"
#include "tovra/src/core/interface/OptionsPanel/OptionsPanel.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

using Testing::Usage::letter;
constexpr std::uint32_t kRight = 0x4F, kLeft = 0x50;

class OptionsPanelKeys : public Testing::ScreenMachineFixture {
protected:
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        mainWindow() = nullptr;
    }
    static OptionsWin* panel()
    {
        for (System* s = uiState().windowList; s != nullptr; s = s->next)
            if (auto* w = dynamic_cast<OptionsWin*>(s))
                return w;
        return nullptr;
    }
    // The panel's current tab and the selected control, as a step sees them.
    void look(std::size_t& tab, System*& selected, int& id)
    {
        then([&] {
            ASSERT_NE(panel(), nullptr);
            tab = panel()->current;
            selected = uiState().selected;
            id = selected != nullptr ? selected->id : -1;
        });
    }
};

TEST_F(OptionsPanelKeys, ArrowsWalkTabsAndPageEnterShowsATabAndEscapeLeaves)
{
    std::size_t tabs[5] = {9, 9, 9, 9, 9};
    System* selected[5] = {};
    int ids[5] = {};
    System* accept = nullptr;
    System* firstTab = nullptr;
    press(letter('o'));
    then([&] {
        ASSERT_NE(panel(), nullptr);
        accept = &panel()->accept;
        firstTab = &panel()->tabs[0]->tab;
        EXPECT_EQ(uiState().keyboardFocus, panel()) << "the keys go to the panel";
        EXPECT_EQ(uiState().selected, accept);
    });
    // Accept, Cancel, then the current tab; Right to the next tab shows it.
    press(Testing::Usage::kDown);
    press(Testing::Usage::kDown);
    look(tabs[0], selected[0], ids[0]);
    press(kRight);
    look(tabs[1], selected[1], ids[1]);
    // Down to the page's first control, Up back to the tab, Left to the first.
    press(Testing::Usage::kDown);
    look(tabs[2], selected[2], ids[2]);
    press(Testing::Usage::kUp);
    press(kLeft);
    look(tabs[3], selected[3], ids[3]);
    press(Testing::Usage::kEnter);
    look(tabs[4], selected[4], ids[4]);
    press(Testing::Usage::kEscape);
    bool stop = false;
    EXPECT_EQ(ui().interactiveRun(true, stop), nullptr);
    EXPECT_FALSE(stop);
    EXPECT_EQ(panel(), nullptr) << "Escape closes the panel";
    EXPECT_TRUE(script().empty());

    EXPECT_EQ(tabs[0], 0u);
    EXPECT_EQ(selected[0], firstTab);
    EXPECT_EQ(tabs[1], 1u);
    EXPECT_NE(selected[1], firstTab);
    EXPECT_EQ(tabs[2], 1u);
    EXPECT_EQ(ids[2], 6) << "FAT32 conversion, option 5";
    EXPECT_EQ(tabs[3], 0u);
    EXPECT_EQ(selected[3], firstTab);
    EXPECT_EQ(tabs[4], 0u);
}

} // namespace
} // namespace Tovra
