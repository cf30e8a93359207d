// The toolkit's application: its main loop, dispatch step, timers, idle
// and quit handling and keyboard accelerators.
#pragma once

#include "Gui/Events/EventHandler.h"
#include "Gui/Events/KeyboardAccelerator.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra::Gui {

class Application : public EventHandler {
public:
    static Application& instance();
    static void destroyInstance();
    static bool exists();

    HandlerFunction handlerFor(const Event& event) override;
    ~Application() override;
    virtual bool keyboardAcceleratorsEnabled();

    void run();
    // One dispatch step; true when more work is ready at once.
    bool processNextEvent(bool idle);
    bool isRunning() const { return running_; }

    static std::uint32_t addTimer(EventHandler* handler, std::uint32_t delay, std::uint32_t interval);
    static void deleteTimer(std::uint32_t id);
    // The Timer service's milliseconds.
    static std::uint32_t now();

    void setKeyboardAccelerators(std::vector<KeyboardAccelerator> accelerators);
    // One accelerator for the element and each following sibling, in order.
    void setKeyboardAccelerators(const std::shared_ptr<Xml::Node>& firstNode);
    const std::vector<KeyboardAccelerator>& keyboardAccelerators() const { return accelerators_; }
    bool handleKeyboardAccelerator(const KeyboardEvent& event);

protected:
    Application();

private:
    void onQuit(const Event& event);
    void onIdle(const Event& event);

    bool running_ = false;
    std::vector<KeyboardAccelerator> accelerators_;
};

} // namespace Tovra::Gui
