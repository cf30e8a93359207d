#include "Gui/Events/Application.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"
#include "Hal/Timer/TimerWin32.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "XmlReader/Node.h"

#include <algorithm>

namespace Tovra::Gui {

namespace {

constexpr const char* kClass = "Gui::Application";

Application*& theApplication()
{
    static Application* application = nullptr;
    return application;
}

} // namespace

Application::Application()
{
    Core::TraceScope scope(kClass, "constructor");
}

Application::~Application() = default;

Application& Application::instance()
{
    Application*& application = theApplication();
    if (!application)
        application = new Application;
    return *application;
}

void Application::destroyInstance()
{
    Application*& application = theApplication();
    delete application;
    application = nullptr;
}

bool Application::exists()
{
    return theApplication() != nullptr;
}

EventHandler::HandlerFunction Application::handlerFor(const Event& event)
{
    switch (event.id) {
    case EventId::kQuit:
        return handlerFunction(&Application::onQuit);
    case EventId::kIdle:
        return handlerFunction(&Application::onIdle);
    default:
        return nullptr;
    }
}

bool Application::keyboardAcceleratorsEnabled()
{
    Core::TraceScope scope(kClass, "keyboardAcceleratorsEnabled");
    return true;
}

std::uint32_t Application::now()
{
    Hal::Timer* timer = Corvane::CorvaneMgr::getStaticHandle().get<Hal::Timer>();
    return timer->now() * timer->ticksPerMillisecond();
}

void Application::run()
{
    Core::TraceScope scope(kClass, "run");
    running_ = true;
    while (running_)
        processNextEvent(true);
}

bool Application::processNextEvent(bool idle)
{
    pollGraphicsDevice();
    auto& queue = EventQueue::entries();
    if (!queue.empty()) {
        EventQueue::Entry entry = queue.back();
        queue.pop_back();
        entry.handler->handleEvent(*entry.event);
        return !EventQueue::entries().empty();
    }
    auto& timers = EventQueue::timers();
    if (!timers.empty()) {
        std::uint32_t clock = now();
        if (clock < timers.back().due)
            return false;
        const EventQueue::TimerEntry fired = timers.back();
        fired.handler->handleEvent(TimerEvent(fired.id));
        clock = now();
        if (timers.empty())
            return false;
        if (timers.back().id == fired.id) {
            const EventQueue::TimerEntry last = timers.back();
            timers.pop_back();
            if (last.interval != 0)
                EventQueue::insertTimer({last.handler, last.id, clock + last.interval, last.interval});
        }
        return !timers.empty() && clock >= timers.back().due;
    }
    if (idle)
        handleEvent(GenericEvent(EventId::kIdle));
    return false;
}

void Application::onQuit(const Event&)
{
    Core::TraceScope scope(kClass, "onQuit");
    running_ = false;
}

void Application::onIdle(const Event&)
{
    if (Utilities::KeepAliveManager* keepAlive = Corvane::CorvaneMgr::getStaticHandle().cachedKeepAliveManager())
        keepAlive->poll();
    const auto& timers = EventQueue::timers();
    if (timers.empty()) {
        Hal::sleepMilliseconds(10);
        return;
    }
    const std::uint32_t clock = now();
    const std::uint32_t due = timers.back().due;
    if (clock >= due)
        return;
    Hal::sleepMilliseconds(std::min<std::uint32_t>(10, due - clock));
}

std::uint32_t Application::addTimer(EventHandler* handler, std::uint32_t delay, std::uint32_t interval)
{
    Core::TraceScope scope(kClass, "addTimer");
    const std::uint32_t due = now() + delay;
    std::uint32_t id = due;
    const auto& timers = EventQueue::timers();
    while (id == 0 ||
           std::any_of(timers.begin(), timers.end(), [id](const EventQueue::TimerEntry& t) { return t.id == id; }))
        ++id;
    EventQueue::insertTimer({handler, id, due, interval});
    return id;
}

void Application::deleteTimer(std::uint32_t id)
{
    Core::TraceScope scope(kClass, "deleteTimer");
    auto& timers = EventQueue::timers();
    auto it = std::find_if(timers.begin(), timers.end(), [id](const EventQueue::TimerEntry& t) { return t.id == id; });
    if (it != timers.end())
        timers.erase(it);
}

void Application::setKeyboardAccelerators(std::vector<KeyboardAccelerator> accelerators)
{
    Core::TraceScope scope(kClass, "setKeyboardAccelerators");
    accelerators_ = std::move(accelerators);
}

void Application::setKeyboardAccelerators(const std::shared_ptr<Xml::Node>& firstNode)
{
    Core::TraceScope scope(kClass, "setKeyboardAccelerators");
    accelerators_.clear();
    for (auto node = firstNode; node; node = node->mNext)
        accelerators_.emplace_back(node);
}

bool Application::handleKeyboardAccelerator(const KeyboardEvent& event)
{
    Core::TraceScope scope(kClass, "handleKeyboardAccelerator");
    if (!keyboardAcceleratorsEnabled())
        return false;
    for (const KeyboardAccelerator& a : accelerators_) {
        if (a.modifiers != (event.modifiers & 0x07))
            continue;
        if ((a.scanCode != 0 && a.scanCode == event.scanCode) || (a.character != 0 && a.character == event.character)) {
            handleEvent(ControlEvent(EventId::kAccelerator, a.command, 0));
            return true;
        }
    }
    return false;
}

} // namespace Tovra::Gui
