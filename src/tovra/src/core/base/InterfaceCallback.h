// What the engine shows through the interface beside its questions: the
// status line, the error requester, the span prompt, the progress screen's
// partition row, current file and wait time, and the help screen. The
// interface installs its form while it lives; without it each operation
// does what a run without the interface does.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;
class SpanFileTarget;

class InterfaceCallback {
public:
    virtual ~InterfaceCallback() = default;

    // The text on the status line; without the interface on the console,
    // unless the run is blind.
    virtual void showStatusMessage(const char* text);
    virtual void clearStatusMessage();
    // "Error" with one OK button, waited on; nothing without the interface.
    virtual void showErrorRequester(const char* text);
    // Whether an interface is there to prompt (the password prompt).
    virtual bool canPrompt() const;
    // The spanning prompt for the next span file; true when the target has
    // it, false when nobody can be asked.
    virtual bool askForSpan(SpanFileTarget& target, bool reading);
    // The progress screen's current-partition row.
    virtual void paintPartitionDetails(ClonePoint* source, ClonePoint* destination);
    // The mouse pointer hidden and shown again around a partition copy.
    virtual void hideMouse();
    virtual void showMouse();
    // Time spent waiting for media or peers, left out of the speed.
    virtual void addWaitTime(std::uint32_t milliseconds);
    // The number and the name as the progress screen's current file.
    virtual void notifyFile(std::int64_t number, const char* text);
    // The same with a message's text in place of the name.
    virtual void notifyFileMessage(std::int64_t number, std::uint32_t messageId);
    // The help screen; false when none can be shown (the help then goes to
    // the console).
    virtual bool showHelp();
};

// The installed callback, or the form without the interface.
InterfaceCallback& getInterfaceCallback() noexcept;
// Null puts the form without the interface back; answers the callback
// installed before.
InterfaceCallback* installInterfaceCallback(InterfaceCallback* callback) noexcept;

} // namespace Tovra
