// A live service manager with a clock the test sets.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Gui/Components/Desktop.h"
#include "Gui/Components/Screen.h"
#include "Gui/Events/Application.h"
#include "Hal/Timer/Timer.h"
#include "XmlReader/Parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace GuiTest {

// The elements of an XML fragment.
inline std::shared_ptr<Tovra::Xml::Node> parse(const std::string& xml)
{
    std::shared_ptr<Tovra::Xml::Node> nodes;
    Tovra::Xml::Parser parser;
    parser.parseFragment(nodes, ("<?xml version='1.0' encoding='UTF-8'?>" + xml).c_str());
    return nodes;
}

class SetClock : public Tovra::Hal::Timer {
public:
    std::uint32_t now() override { return now_; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }
    void set(std::uint32_t value) { now_ = value; }

private:
    std::uint32_t now_ = 1000;
};

class ServicesFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        clock_ = new SetClock;
        ASSERT_TRUE(manager_->addObject(clock_, false));
    }
    void TearDown() override { manager_.reset(); }

    SetClock& clock() { return *clock_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    SetClock* clock_ = nullptr;
};

// A screen on the offscreen display with its desktop.
class ScreenFixture : public ServicesFixture {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ServicesFixture::SetUp();
        ASSERT_TRUE(Tovra::Gui::createScreen(1, Tovra::Gui::standardColour(0), u"Tovra"));
        desktop = Tovra::Gui::Desktop::instance();
        dispatchAll();
    }
    void TearDown() override
    {
        Tovra::Gui::closeScreen();
        Tovra::Gui::EventQueue::entries().clear();
        Tovra::Gui::Application::destroyInstance();
        ServicesFixture::TearDown();
    }
    static void dispatchAll()
    {
        for (int i = 0; i < 1000 && !Tovra::Gui::EventQueue::entries().empty(); ++i)
            Tovra::Gui::Application::instance().processNextEvent(false);
    }

    Tovra::Gui::Desktop* desktop = nullptr;
};

} // namespace GuiTest
