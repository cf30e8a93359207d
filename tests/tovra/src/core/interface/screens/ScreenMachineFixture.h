// A machine of small image disks and a C: folder with the engine's disk
// table, the interface's screen on the offscreen display, and a scripted
// user: each time a screen's wait loop has nothing to do, the next step of
// the script runs.
#pragma once

#include "Platform/Gdi.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"

#include "Corvane/CorvaneMgr.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tovra::Testing {

// USB usages of the keys the scripts press.
namespace Usage {
inline constexpr std::uint32_t kEnter = 0x28, kEscape = 0x29, kBackspace = 0x2A, kTab = 0x2B, kSpace = 0x2C,
                               kBackslash = 0x31, kDot = 0x37, kDown = 0x51, kUp = 0x52;
inline std::uint32_t letter(char c)
{
    return 0x04 + std::uint32_t(c - 'a');
}
} // namespace Usage

class ScreenMachineFixture : public ::testing::Test {
protected:
    // Disk images (sizes in MiB) with what they hold; called before the
    // machine starts.
    virtual void prepareDisks() {}

    void SetUp() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        folder_ =
            std::filesystem::temp_directory_path() / ("tovra-screens-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "C");
        prepareDisks();
        std::ofstream machine(folder_ / "machine.txt");
        for (std::size_t i = 0; i < disks_.size(); ++i)
            machine << "disk " << i << " " << disks_[i] << "\n";
        machine << "volume C: dir=" << (folder_ / "C").string() << "\n" << machineExtra_;
        machine.close();
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        Corvane::initDiskLevel(*manager_, *manager_);
        Corvane::initFilesystemLevel(*manager_);
        initialiseDiskSubSystem(*manager_);
        // The drive letters and the file-access layer come with the full level.
        Corvane::initFullLevel(*manager_);
        resetUiState();
        script().clear();
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ui_ = new OldTovraUI(&*manager_);
        ASSERT_TRUE(manager_->addObject(ui_, false));
        ASSERT_TRUE(ui_->openScreens());
        mainWindow() = ui_->mainWindow();
        previousHook_ = setIdleHook(&runScriptStep);
        requestersSeen().clear();
        previousObserver_ = setRequesterObserver(&observeRequester);
    }

    void TearDown() override
    {
        script().clear();
        setIdleHook(previousHook_);
        setRequesterObserver(previousObserver_);
        if (ui_ != nullptr)
            ui_->closeScreens();
        ui_ = nullptr;
        mainWindow() = nullptr;
        closeMessageArea();
        resetUiState();
        if (manager_) {
            manager_->shutdown();
            manager_.reset();
        }
        Platform::Machine::reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        legacyRunFlags() = LegacyRunFlags{};
        gErrorReportHooks() = hooks_;
    }

    // A sparse disk image of the size; with an MBR of one FAT32 partition
    // from sector 2048 when partitioned.
    void addDisk(int mebibytes, bool partitioned)
    {
        const std::string name = "disk" + std::to_string(disks_.size()) + ".img";
        std::ofstream out(folder_ / name, std::ios::binary);
        std::vector<char> mbr(512, 0);
        if (partitioned) {
            const std::uint32_t start = 2048, count = std::uint32_t(mebibytes) * 2048 - start;
            char* e = mbr.data() + 446;
            e[4] = 0x0C;
            for (int i = 0; i < 4; ++i) {
                e[8 + i] = char((start >> (8 * i)) & 0xFF);
                e[12 + i] = char((count >> (8 * i)) & 0xFF);
            }
        }
        if (partitioned) {
            mbr[510] = char(0x55);
            mbr[511] = char(0xAA);
        }
        out.write(mbr.data(), 512);
        out.seekp((std::streamoff(mebibytes) << 20) - 1);
        out.put('\0');
        disks_.push_back(name);
    }

    using Step = std::function<void()>;
    static std::deque<Step>& script()
    {
        static std::deque<Step> steps;
        return steps;
    }
    static void press(std::uint32_t usage)
    {
        script().push_back([usage] {
            Platform::injectKey(usage, true);
            Platform::injectKey(usage, false);
        });
    }
    static void type(const std::string& text)
    {
        for (char c : text) {
            if (c >= 'a' && c <= 'z')
                press(Usage::letter(c));
            else if (c >= '1' && c <= '9')
                press(0x1E + std::uint32_t(c - '1'));
            else if (c == '0')
                press(0x27);
            else if (c == '.')
                press(Usage::kDot);
            else if (c == '\\')
                press(Usage::kBackslash);
            else if (c == ' ')
                press(Usage::kSpace);
        }
    }
    static void then(Step step) { script().push_back(std::move(step)); }
    // The open window of that class, or none.
    template <class W>
    static W* openWindow()
    {
        System* s = uiState().windowList;
        while (s != nullptr && s->prev != nullptr)
            s = s->prev;
        for (; s != nullptr; s = s->next)
            if (auto* w = dynamic_cast<W*>(s))
                return w;
        return nullptr;
    }

    OldTovraUI& ui() { return *ui_; }
    // "title: body" of every requester shown.
    static std::vector<std::string>& requestersSeen()
    {
        static std::vector<std::string> seen;
        return seen;
    }
    static Window*& mainWindow()
    {
        static Window* main = nullptr;
        return main;
    }

    std::filesystem::path folder_;
    std::vector<std::string> disks_;
    std::string machineExtra_;

private:
    static void observeRequester(const char* title, const char* body)
    {
        requestersSeen().push_back(std::string(title) + ": " + body);
    }

    // Steps run while a window other than the main window is active. A
    // script that has
    // run out backs out with Escape, and then stops the screen that still
    // waits.
    static void runScriptStep()
    {
        static int idle = 0;
        const System* active = uiState().activeWindow;
        if (active == nullptr || active == mainWindow())
            return;
        if (script().empty()) {
            if (++idle > 40) {
                idle = 0;
                throw std::runtime_error("the screen still waits after its script");
            }
            Platform::injectKey(Usage::kEscape, true);
            Platform::injectKey(Usage::kEscape, false);
            return;
        }
        idle = 0;
        Step step = std::move(script().front());
        script().pop_front();
        step();
    }

    GErrorReportHooks hooks_{};
    IdleHook previousHook_ = nullptr;
    RequesterObserver previousObserver_ = nullptr;
    std::optional<Corvane::CorvaneMgr> manager_;
    OldTovraUI* ui_ = nullptr;
};

} // namespace Tovra::Testing
