// Messages between legacy objects: sent at once or through the queue of
// 200 records, and the timers that controls arm for their bubble help.
#pragma once

#include <cstdint>

namespace Tovra {

class System;

namespace Msg {
inline constexpr std::uint32_t kNull = 0;
inline constexpr std::uint32_t kLButtonDown = 1;
inline constexpr std::uint32_t kLButtonUp = 2;
inline constexpr std::uint32_t kRButtonDown = 3;
inline constexpr std::uint32_t kRButtonUp = 4;
inline constexpr std::uint32_t kMouseOver = 5;
inline constexpr std::uint32_t kMouseNotOver = 6;
inline constexpr std::uint32_t kKeyDown = 10;
inline constexpr std::uint32_t kSpecialKeyDown = 12;
inline constexpr std::uint32_t kValue = 15;
inline constexpr std::uint32_t kActivate = 16;
inline constexpr std::uint32_t kSetValue = 18;
inline constexpr std::uint32_t kSetString = 20;
inline constexpr std::uint32_t kSetTitle = 23;
inline constexpr std::uint32_t kRedraw = 24;
inline constexpr std::uint32_t kClose = 25;
inline constexpr std::uint32_t kLooseFocus = 26;
inline constexpr std::uint32_t kOpen = 28;
inline constexpr std::uint32_t kEntered = 29;
inline constexpr std::uint32_t kFloatSet = 30;
inline constexpr std::uint32_t kFloatMoved = 31;
inline constexpr std::uint32_t kButtonDown = 32;
inline constexpr std::uint32_t kButtonUp = 33;
inline constexpr std::uint32_t kMenuSelect = 34;
inline constexpr std::uint32_t kTimer = 35;
inline constexpr std::uint32_t kScreenDump = 41;
inline constexpr std::uint32_t kDPrint = 42;
inline constexpr std::uint32_t kHPrint = 43;
inline constexpr std::uint32_t kSPrint = 44;
inline constexpr std::uint32_t kRPrint = 45;
inline constexpr std::uint32_t kMoveWindow = 47;
inline constexpr std::uint32_t kCntrlC = 48;
inline constexpr std::uint32_t kRequest = 51;
inline constexpr std::uint32_t kLvnChanged = 52;
} // namespace Msg

// The code's name for traces ("NULL", "MSG_LBUTTONDOWN", ...); "" past 52.
const char* messageName(std::uint32_t code);

struct Message {
    Message* link = nullptr;
    System* target = nullptr;
    System* sender = nullptr;
    std::uint32_t code = 0;
    std::uint64_t param = 0;
};

inline constexpr int kMessageSlots = 200;

struct Timer {
    Timer* next = nullptr;
    std::int32_t interval = 0;
    std::uint8_t armed = 0;
    std::int32_t count = 0;
    std::uint8_t repeat = 0;
    System* target = nullptr;
    void* userData = nullptr;
};

// The slots are made when the legacy screen opens and freed when it closes;
// without them nothing can be queued.
void openMessageArea();
void closeMessageArea();
bool messageAreaOpen();

bool SendMsg(System* sender, System* target, std::uint32_t code, std::uint64_t param, bool immediate);
template <class T>
bool SendMsgPtr(System* sender, System* target, std::uint32_t code, T* pointer, bool immediate)
{
    return SendMsg(sender, target, code, reinterpret_cast<std::uintptr_t>(pointer), immediate);
}
bool PostMsg(System* sender, System* target, std::uint32_t code, std::int32_t param);
bool ProcessNextMessage();
void FlushMessages(System* sys, std::uint32_t code);
Message* TakeMessageSlot();
void ReleaseMessageSlot(Message* record);
// Queued messages, first to last.
int queuedMessageCount();

Timer* AddTimer(System* target, std::int32_t interval, bool repeat, void* data);
void DeleteTimer(System* owner, Timer* timer);
void Delay(std::uint32_t milliseconds);

// The keep-alive manager's busy count, raised for the holder's life.
class KeepAliveHold {
public:
    KeepAliveHold();
    ~KeepAliveHold();
    KeepAliveHold(const KeepAliveHold&) = delete;
    KeepAliveHold& operator=(const KeepAliveHold&) = delete;
};

} // namespace Tovra
