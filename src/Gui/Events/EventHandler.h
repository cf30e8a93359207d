// Event handlers, listeners, the program's event queue ordered by priority
// and the free functions over it.
#pragma once

#include "Gui/Events/Event.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Gui {

class EventListener {
public:
    virtual bool wantsEvent(std::uint32_t id) = 0;
    virtual void onEvent(std::uint32_t id) = 0;
    virtual ~EventListener() = default;
};

struct EventHandlerAux {};

class EventHandler : public EventHandlerAux {
public:
    // An operation of the handler's class that takes the event.
    using HandlerFunction = void (EventHandlerAux::*)(const Event&);

    EventHandler() = default;
    EventHandler(const EventHandler&) = delete;
    EventHandler& operator=(const EventHandler&) = delete;

    // Null in the base; classes answer for their ids and defer to their base.
    virtual HandlerFunction handlerFor(const Event& event);
    // Drops every queued event and timer of this handler.
    virtual ~EventHandler();

    void handleEvent(const Event& event);
    void postEvent(const Event& event, std::int32_t priority = 0, bool unique = false);
    std::uint32_t addTimer(std::uint32_t interval);
    std::uint32_t addTimer(std::uint32_t delay, std::uint32_t interval);
    void deleteTimer(std::uint32_t id);

    std::vector<EventListener*>& listeners() { return listeners_; }

private:
    std::vector<EventListener*> listeners_;
};

template <class Class>
EventHandler::HandlerFunction handlerFunction(void (Class::*function)(const Event&))
{
    return static_cast<EventHandler::HandlerFunction>(function);
}

void postEvent(EventHandler* handler, const Event& event, std::int32_t priority, bool unique);
// Takes the first matching entry from the front (lowest priority, newest
// first among equals); id 0 matches every id.
std::shared_ptr<Event> findEvent(EventHandler* handler, std::uint32_t id);
std::shared_ptr<Event> findEvent(EventHandler* handler, std::uint32_t firstId, std::uint32_t lastId);
// id 0: every event; id 0 and the timer id also drop the handler's timers.
void removeEvents(EventHandler* handler, std::uint32_t id);
// Pumps the screen's device, then lets the mouse post what it holds;
// nothing without a screen.
void pollGraphicsDevice();
// The screen's poll; the screen (Components/) sets it while it exists.
void setGraphicsDevicePoll(void (*poll)());

namespace EventQueue {
struct Entry {
    EventHandler* handler;
    std::shared_ptr<Event> event;
    std::int32_t priority;
};
struct TimerEntry {
    EventHandler* handler;
    std::uint32_t id;
    std::uint32_t due;
    std::uint32_t interval;
};
// Ascending priority.
std::vector<Entry>& entries();
// Descending due time: the timer due first is last.
std::vector<TimerEntry>& timers();
void insertTimer(const TimerEntry& timer);
} // namespace EventQueue

} // namespace Tovra::Gui
