// Counted handles whose owner hears of every change of the count. The
// counts are plain integers: the objects live on one thread.
#pragma once

#include <cstdint>
#include <utility>

namespace Tovra::Core {

// The owner of objects held through NotifyPtr: told of each new count.
template <class T>
class NotifiedObject {
public:
    virtual ~NotifiedObject() = default;
    virtual void notifyDecrement(T* object, std::uint32_t count) = 0;
    virtual void notifyIncrement(T*, std::uint32_t) {}
};

class NotifyPtrStateObject {
public:
    virtual ~NotifyPtrStateObject() = default;
    virtual void decrementNotification(std::uint32_t count) = 0;
    virtual void incrementNotification(std::uint32_t count) = 0;

    std::uint32_t count = 1;
};

template <class T, class Owner = NotifiedObject<T>>
class NotifyPtrTypedStateObject : public NotifyPtrStateObject {
public:
    NotifyPtrTypedStateObject(T* object, Owner* owner) : object_(object), owner_(owner) {}
    ~NotifyPtrTypedStateObject() override { delete object_; }

    void decrementNotification(std::uint32_t newCount) override { tell(&Owner::notifyDecrement, newCount); }
    void incrementNotification(std::uint32_t newCount) override { tell(&Owner::notifyIncrement, newCount); }
    void setOwner(Owner* owner) { owner_ = owner; }
    Owner* getOwner() const { return owner_; }

private:
    template <class Notification>
    void tell(Notification notification, std::uint32_t newCount)
    {
        if (!owner_)
            return;
        try {
            (owner_->*notification)(object_, newCount);
        } catch (...) {
            // An owner's failure does not stop the change of the count.
        }
    }

    T* object_;
    Owner* owner_;
};

template <class T>
class NotifyPtr {
public:
    using State = NotifyPtrTypedStateObject<T>;

    NotifyPtr() = default;
    // Takes the object; the first handle has count 1.
    NotifyPtr(T* object, NotifiedObject<T>* owner)
        : object_(object), state_(object ? new State(object, owner) : nullptr)
    {
    }
    NotifyPtr(const NotifyPtr& other) : object_(other.object_), state_(other.state_) { raise(); }
    NotifyPtr(NotifyPtr&& other) noexcept : object_(other.object_), state_(other.state_)
    {
        other.object_ = nullptr;
        other.state_ = nullptr;
    }
    ~NotifyPtr() { reset(); }

    NotifyPtr& operator=(const NotifyPtr& other)
    {
        if (other.state_ == state_)
            return *this;
        NotifyPtr copy(other);
        swap(copy);
        return *this;
    }
    NotifyPtr& operator=(NotifyPtr&& other) noexcept
    {
        if (other.state_ != state_) {
            NotifyPtr taken(std::move(other));
            swap(taken);
        }
        return *this;
    }

    void reset()
    {
        State* state = state_;
        if (!state)
            return;
        object_ = nullptr;
        state_ = nullptr;
        const std::uint32_t count = --state->count;
        state->decrementNotification(count);
        if (count == 0)
            delete state;
    }
    void swap(NotifyPtr& other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(state_, other.state_);
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const NotifyPtr& other) const { return object_ == other.object_; }
    std::uint32_t useCount() const { return state_ ? state_->count : 0; }
    // Stops (null) or resumes the owner's notifications.
    void setOwner(NotifiedObject<T>* owner) const
    {
        if (state_)
            state_->setOwner(owner);
    }

private:
    void raise()
    {
        if (state_)
            state_->incrementNotification(++state_->count);
    }

    T* object_ = nullptr;
    State* state_ = nullptr;
};

} // namespace Tovra::Core
