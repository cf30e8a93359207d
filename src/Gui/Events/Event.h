// Toolkit events. Ids are 32-bit; the high 16 bits name the owning family.
#pragma once

#include "Gui/Drawing/Region.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Gui {

namespace EventId {
inline constexpr std::uint32_t kQuit = 0x10000;
inline constexpr std::uint32_t kIdle = 0x10001;
inline constexpr std::uint32_t kAccelerator = 0x10002;
inline constexpr std::uint32_t kRedraw = 0x20000;
inline constexpr std::uint32_t kChildrenChanged = 0x20001;
inline constexpr std::uint32_t kBoundsChanged = 0x20002;
inline constexpr std::uint32_t kActivate = 0x20003;
inline constexpr std::uint32_t kValidate = 0x20004;
inline constexpr std::uint32_t kSetEnabled = 0x20005;
inline constexpr std::uint32_t kVisibilityChanged = 0x20006;
inline constexpr std::uint32_t kKeyboardCues = 0x20007;
inline constexpr std::uint32_t kMouseMove = 0x20008;
inline constexpr std::uint32_t kMouseDown = 0x20009;
inline constexpr std::uint32_t kMouseUp = 0x2000a;
inline constexpr std::uint32_t kKey = 0x2000b;
inline constexpr std::uint32_t kMnemonic = 0x2000c;
inline constexpr std::uint32_t kTimer = 0x2000d;
inline constexpr std::uint32_t kCentreWindow = 0x30000;
inline constexpr std::uint32_t kFocusGained = 0x30001;
inline constexpr std::uint32_t kRedrawControl = 0x80000;
inline constexpr std::uint32_t kMouseCapture = 0x80001;
} // namespace EventId

namespace Modifier {
inline constexpr std::uint8_t kAlt = 0x01;
inline constexpr std::uint8_t kCtrl = 0x02;
inline constexpr std::uint8_t kShift = 0x04;
inline constexpr std::uint8_t kCapsLock = 0x08;
inline constexpr std::uint8_t kNumLock = 0x10;
} // namespace Modifier

class Event {
public:
    explicit Event(std::uint32_t id) : id(id) {}
    virtual ~Event() = default;
    virtual Event* clone() const = 0;

    std::uint32_t id;

protected:
    Event(const Event&) = default;
    Event& operator=(const Event&) = default;
};

template <class Derived>
class ClonableEvent : public Event {
public:
    using Event::Event;
    Event* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
};

class GenericEvent : public ClonableEvent<GenericEvent> {
public:
    using ClonableEvent::ClonableEvent;
};

class ControlEvent : public ClonableEvent<ControlEvent> {
public:
    ControlEvent(std::uint32_t id, std::u16string name, std::int64_t value)
        : ClonableEvent(id), name(std::move(name)), value(value)
    {
    }
    std::u16string name;
    std::int64_t value;
};

// An event that carries one int32 (activation, enabled state, redraw
// reason, capture flag).
class IntEvent : public ClonableEvent<IntEvent> {
public:
    IntEvent(std::uint32_t id, std::int32_t value) : ClonableEvent(id), value(value) {}
    std::int32_t value;
};

class TimerEvent : public ClonableEvent<TimerEvent> {
public:
    explicit TimerEvent(std::uint32_t timerId) : ClonableEvent(EventId::kTimer), timerId(timerId) {}
    std::uint32_t timerId;
};

class KeyboardEvent : public ClonableEvent<KeyboardEvent> {
public:
    KeyboardEvent(std::uint32_t id, std::uint16_t character, std::uint8_t scanCode, std::uint8_t modifiers)
        : ClonableEvent(id), character(character), scanCode(scanCode), modifiers(modifiers)
    {
    }
    std::uint16_t character;
    std::uint8_t scanCode;
    std::uint8_t modifiers;
    // Set by a receiver that consumed the key.
    mutable std::uint8_t handled = 0;
};

class MouseEvent : public ClonableEvent<MouseEvent> {
public:
    MouseEvent(std::uint32_t id, std::int32_t x, std::int32_t y, std::int32_t modifiers)
        : ClonableEvent(id), x(x), y(y), modifiers(modifiers)
    {
    }
    std::int32_t x;
    std::int32_t y;
    std::int32_t modifiers;
};

class ValidateEvent : public ClonableEvent<ValidateEvent> {
public:
    explicit ValidateEvent(Region region) : ClonableEvent(EventId::kValidate), region(std::move(region)) {}
    Region region;
};

} // namespace Tovra::Gui
