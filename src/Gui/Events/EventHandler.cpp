#include "Gui/Events/EventHandler.h"

#include "Gui/Events/Application.h"

#include <algorithm>

namespace Tovra::Gui {

namespace {

using Poll = void (*)();
constinit Poll gGraphicsDevicePoll = nullptr;

} // namespace

void pollGraphicsDevice()
{
    if (gGraphicsDevicePoll != nullptr)
        gGraphicsDevicePoll();
}

void setGraphicsDevicePoll(void (*poll)())
{
    gGraphicsDevicePoll = poll;
}

namespace EventQueue {

std::vector<Entry>& entries()
{
    static std::vector<Entry> queue;
    return queue;
}

std::vector<TimerEntry>& timers()
{
    static std::vector<TimerEntry> list;
    return list;
}

void insertTimer(const TimerEntry& timer)
{
    auto& list = timers();
    auto at = std::find_if(list.begin(), list.end(), [&](const TimerEntry& t) { return t.due <= timer.due; });
    list.insert(at, timer);
}

} // namespace EventQueue

EventHandler::HandlerFunction EventHandler::handlerFor(const Event&)
{
    return nullptr;
}

EventHandler::~EventHandler()
{
    removeEvents(this, 0);
}

void EventHandler::handleEvent(const Event& event)
{
    if (HandlerFunction function = handlerFor(event))
        (static_cast<EventHandlerAux*>(this)->*function)(event);
}

void EventHandler::postEvent(const Event& event, std::int32_t priority, bool unique)
{
    Gui::postEvent(this, event, priority, unique);
}

std::uint32_t EventHandler::addTimer(std::uint32_t interval)
{
    return Application::addTimer(this, interval, interval);
}

std::uint32_t EventHandler::addTimer(std::uint32_t delay, std::uint32_t interval)
{
    return Application::addTimer(this, delay, interval);
}

void EventHandler::deleteTimer(std::uint32_t id)
{
    Application::deleteTimer(id);
}

void postEvent(EventHandler* handler, const Event& event, std::int32_t priority, bool unique)
{
    auto& queue = EventQueue::entries();
    const bool queued = unique && std::any_of(queue.begin(), queue.end(), [&](const EventQueue::Entry& e) {
                            return e.handler == handler && e.event->id == event.id;
                        });
    if (!queued) {
        std::shared_ptr<Event> copy(event.clone());
        auto at = std::find_if(queue.begin(), queue.end(),
                               [priority](const EventQueue::Entry& e) { return e.priority >= priority; });
        queue.insert(at, EventQueue::Entry{handler, std::move(copy), priority});
    }
    if (handler) {
        const std::vector<EventListener*> listeners = handler->listeners();
        for (EventListener* listener : listeners) {
            if (listener->wantsEvent(event.id))
                listener->onEvent(event.id);
        }
    }
}

std::shared_ptr<Event> findEvent(EventHandler* handler, std::uint32_t id)
{
    return id == 0 ? findEvent(handler, 0, 0xFFFFFFFFu) : findEvent(handler, id, id);
}

std::shared_ptr<Event> findEvent(EventHandler* handler, std::uint32_t firstId, std::uint32_t lastId)
{
    auto& queue = EventQueue::entries();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->handler == handler && it->event->id >= firstId && it->event->id <= lastId) {
            std::shared_ptr<Event> event = it->event;
            queue.erase(it);
            return event;
        }
    }
    return nullptr;
}

void removeEvents(EventHandler* handler, std::uint32_t id)
{
    auto& queue = EventQueue::entries();
    std::erase_if(queue, [&](const EventQueue::Entry& e) { return e.handler == handler && (id == 0 || e.event->id == id); });
    if (id == 0 || id == EventId::kTimer)
        std::erase_if(EventQueue::timers(), [&](const EventQueue::TimerEntry& t) { return t.handler == handler; });
}

} // namespace Tovra::Gui
