// The options panel on the offscreen display: groups that keep one choice,
// Cancel and Accept, and Save Settings writing the settings file that the
// next run reads back.
#include "../../system/LegacyUiFixture.h"

#include "Platform/Gdi.h"
#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/interface/OptionsPanel/OptionsPanel.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace Tovra {
namespace {

class OptionsPanel : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        engineRunFlags() = EngineRunFlags{};
        openScreens();
        panel.open(true);
        panel.drawPage();
    }
    void TearDown() override
    {
        panel.close();
        engineRunFlags() = EngineRunFlags{};
        LegacyUiFixture::TearDown();
    }
    // The control of the option on the drawn page.
    System* control(int option)
    {
        for (auto& [index, c] : panel.page)
            if (index == option)
                return c.get();
        return nullptr;
    }
    void click(int option)
    {
        System* c = control(option);
        ASSERT_NE(c, nullptr) << option;
        SendMsg(nullptr, c, Msg::kLButtonDown, 1, true);
        SendMsg(nullptr, c, Msg::kLButtonUp, 1, true);
    }
    std::uint8_t edited(std::size_t tab, int option) const
    {
        return panel.tabs[tab]->edited[std::size_t(option - panel.tabs[tab]->first)];
    }
    void showTab(std::size_t tab)
    {
        panel.selectTab(tab);
        panel.drawPage();
    }

    OptionsWin panel;
};

TEST_F(OptionsPanel, GroupsKeepOneChoiceAndCancelChangesNothing)
{
    ASSERT_EQ(panel.tabs.size(), 6U);
    showTab(1);
    click(5); // FAT32 conversion
    EXPECT_EQ(edited(1, 5), 1);
    click(7); // FAT limit
    click(6); // 64K clusters unchecks both others
    EXPECT_EQ(edited(1, 6), 1);
    EXPECT_EQ(edited(1, 5), 0);
    EXPECT_EQ(edited(1, 7), 0);
    showTab(2);
    click(11); // exit after the run
    click(10); // reboot takes its place
    EXPECT_EQ(edited(2, 10), 1);
    EXPECT_EQ(edited(2, 11), 0);
    showTab(3);
    click(14); // image boot
    EXPECT_EQ(edited(3, 12), 0) << "the default image mode is off";
    EXPECT_EQ(edited(3, 14), 1);
    click(15);
    EXPECT_EQ(edited(3, 14), 0);

    SendMsg(&panel.cancel, &panel, Msg::kButtonUp, 1, true);
    EXPECT_EQ(panel.result, 0);
    EXPECT_FALSE(engineRunFlags().fat64kClusters);
    EXPECT_EQ(iniFlagTable()[6].value, 0);
}

TEST_F(OptionsPanel, AcceptAppliesTheChoicesToTheRun)
{
    showTab(1);
    click(6);
    showTab(2);
    click(9); // force cloning
    SendMsg(&panel.accept, &panel, Msg::kButtonUp, 1, true);
    EXPECT_EQ(panel.result, 1);
    EXPECT_TRUE(engineRunFlags().fat64kClusters);
    EXPECT_TRUE(engineRunFlags().forceCloning);
    EXPECT_FALSE(engineRunFlags().fatLimit);
}

TEST_F(OptionsPanel, SaveSettingsWritesTheFileTheNextRunReads)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("options-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    showTab(1);
    click(6);
    showTab(5);
    // Yes to the question once it waits, then OK to the notice of the
    // outcome.
    static int pressed = 0;
    pressed = 0;
    manager().cachedKeepAliveManager()->registerFunction([] {
        if (pressed == 2)
            return;
        const int key = pressed++ == 0 ? 0x1C : 0x28; // y, Return
        Platform::injectKey(key, true);
        Platform::injectKey(key, false);
    });
    static std::vector<std::string> titles;
    titles.clear();
    const RequesterObserver observer =
        setRequesterObserver([](const char* title, const char*) { titles.push_back(title); });
    click(-1);
    setRequesterObserver(observer);
    EXPECT_EQ(panel.result, 127) << "the panel stays open";
    EXPECT_EQ(uiState().selected, &panel.accept) << "the focus goes back to Accept";
    EXPECT_EQ(uiState().keyboardFocus, &panel);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[1], "Saving INI file");
    EXPECT_EQ(pressed, 2) << "the notice closed without its OK";
    std::ifstream file("TOVRA.INI");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("f64"), std::string::npos) << text.str();
    EXPECT_FALSE(engineRunFlags().fat64kClusters) << "saving does not apply the choices to the run";
    // The next run reads the same flags back.
    ReadSettingsFile("|In");
    EXPECT_TRUE(engineRunFlags().fat64kClusters);
    std::filesystem::current_path(before);
    std::filesystem::remove_all(folder);
}

// On every page each description's last line stands beside its option:
// the rows of the option hold the description's ink right of the option's
// label, one-line and two-line descriptions alike.
TEST_F(OptionsPanel, EachDescriptionStandsBesideItsOption)
{
    const auto inkBeside = [this](const System& c) {
        for (int y = c.y + 2; y < c.y + c.height - 2; ++y)
            for (int x = c.x + c.width; x < c.x + c.width + 200; ++x)
                if (*screenPixel(x, y) != panel.fillColour)
                    return true;
        return false;
    };
    // The described options of the first four pages, page by page.
    const std::vector<std::vector<int>> described = {{0, 1, 2, 3, 4}, {5, 6, 7}, {8, 9, 10, 11}, {13, 14, 15}};
    for (std::size_t tab = 0; tab < described.size(); ++tab) {
        showTab(tab);
        for (const int option : described[tab]) {
            const System* c = control(option);
            ASSERT_NE(c, nullptr) << "page " << tab << ", option " << option;
            EXPECT_TRUE(inkBeside(*c)) << "page " << tab << ", option " << option;
        }
        // The image page's default choice has no description.
        if (tab == 3) {
            EXPECT_FALSE(inkBeside(*control(12)));
        }
    }
}

} // namespace
} // namespace Tovra
