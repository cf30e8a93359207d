/*
 * Keeps a fixed pool of message slots, links the used ones into a queue in arrival order, and
 * holds the list of timers. SendMsg either calls the target's handler at once or queues the
 * message, while PostMsg goes straight to the queue. ProcessNextMessage polls input, takes the
 * oldest message, handles a few codes itself and passes the rest to the target if it is still in
 * the window list. All of this shares one Queue object, and openMessageArea has to run before a
 * slot can be taken.
 */
#include "tovra/src/core/system/MessageQueue.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/TimerWin32.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/TvMap.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"

#include <iterator>
#include <new>

namespace Tovra {

namespace {

// The position in the table is the message code, so index 35, "MSG_TIMER", must match Msg::kTimer.
// A new name inserted in the middle would shift those after it.
const char* const kNames[] = {"NULL",
                              "MSG_LBUTTONDOWN",
                              "MSG_LBUTTONUP",
                              "MSG_RBUTTONDOWN",
                              "MSG_RBUTTONUP",
                              "MSG_MOUSEOVER",
                              "MSG_MOUSENOTOVER",
                              "MSG_MOUSEMOVE",
                              "MSG_LDOUBLECLICK",
                              "MSG_RDOUBLECLICK",
                              "MSG_KEYDOWN",
                              "MSG_KEYUP",
                              "MSG_SPECIALKEYDOWN",
                              "MSG_SPECIALKEYUP",
                              "MSG_SETVALUE2",
                              "MSG_VALUE",
                              "MSG_ACTIVATE",
                              "MSG_GETVALUE",
                              "MSG_SETVALUE",
                              "MSG_GETSTRING",
                              "MSG_SETSTRING",
                              "MSG_SETMIN",
                              "MSG_SETMAX",
                              "MSG_SETTITLE",
                              "MSG_REDRAW",
                              "MSG_CLOSE",
                              "MSG_LOOSEFOCUS",
                              "MSG_QUIT",
                              "MSG_OPEN",
                              "MSG_ENTERED",
                              "MSG_FLOATSET",
                              "MSG_FLOATMOVED",
                              "MSG_BUTTONDOWN",
                              "MSG_BUTTONUP",
                              "MSG_MENUSELECT",
                              "MSG_TIMER",
                              "MSG_SELECTITEM",
                              "MSG_HILITEITEM",
                              "MSG_SCROLLDOWN",
                              "MSG_SCROLLUP",
                              "MSG_UNSELECTITEM",
                              "MSG_SCREENDUMP",
                              "MSG_DPRINT",
                              "MSG_HPRINT",
                              "MSG_SPRINT",
                              "MSG_RPRINT",
                              "MSG_SETLVPOS",
                              "MSG_MOVEWINDOW",
                              "MSG_CNTRLC",
                              "MSG_LV_EXPAND",
                              "MSG_LV_CONTRACT",
                              "MSG_REQUEST",
                              "MSG_LVN_CHANGED"};
// Stops the build when a name is added or dropped, but cannot notice two names that changed
// places.
static_assert(std::size(kNames) == 53);

// The queue owns the slots array, and head and the links point into it. A slot whose target is
// null counts as free.
struct Queue {
    Message* slots = nullptr;
    Message* head = nullptr;
    std::uint8_t sendDepth = 0;
    Timer* timers = nullptr;
};

Queue& queue()
{
    static Queue q;
    return q;
}

// Walks the links by address, so removing the head needs no special case. Clearing target is what
// gives the slot back; a record that is not queued is left untouched.
void unlink(Message* record)
{
    Queue& q = queue();
    for (Message** m = &q.head; *m != nullptr; m = &(*m)->link) {
        if (*m == record) {
            *m = record->link;
            record->link = nullptr;
            record->target = nullptr;
            return;
        }
    }
}

} // namespace

const char* messageName(std::uint32_t code)
{
    return code < std::size(kNames) ? kNames[code] : "";
}

void openMessageArea()
{
    Queue& q = queue();
    if (q.slots == nullptr)
        q.slots = new Message[kMessageSlots]();
    q.head = nullptr;
}

// Messages still waiting are dropped undelivered. The timers are deleted too, so a pointer from
// AddTimer must not be used afterwards.
void closeMessageArea()
{
    Queue& q = queue();
    delete[] q.slots;
    q.slots = nullptr;
    q.head = nullptr;
    while (q.timers != nullptr) {
        Timer* t = q.timers;
        q.timers = t->next;
        delete t;
    }
}

bool messageAreaOpen()
{
    return queue().slots != nullptr;
}

// Takes the lowest free slot and links it at the tail, so slot order is not queue order: with
// slots 1 and 2 waiting and slot 0 free, the new message uses slot 0 but comes after slot 2. The
// caller must set target, or the slot still counts as free. Returns null when all slots are taken.
Message* TakeMessageSlot()
{
    Queue& q = queue();
    if (q.slots == nullptr)
        return nullptr;
    for (int i = 0; i < kMessageSlots; ++i) {
        Message* m = &q.slots[i];
        if (m->target != nullptr)
            continue;
        m->link = nullptr;
        Message** tail = &q.head;
        while (*tail != nullptr)
            tail = &(*tail)->link;
        *tail = m;
        return m;
    }
    return nullptr;
}

void ReleaseMessageSlot(Message* record)
{
    if (record != nullptr)
        unlink(record);
}

int queuedMessageCount()
{
    int n = 0;
    for (Message* m = queue().head; m != nullptr; m = m->link)
        ++n;
    return n;
}

namespace {

// Sets all four fields because a released slot keeps its old sender, code and param. With no free
// slot the message is dropped.
void enqueue(System* sender, System* target, std::uint32_t code, std::uint64_t param)
{
    Message* m = TakeMessageSlot();
    if (m == nullptr)
        return;
    m->target = target;
    m->sender = sender;
    m->code = code;
    m->param = param;
}

} // namespace

// True means that the target was open, not that a slot was found. With immediate set, the handler
// has finished before this returns.
bool SendMsg(System* sender, System* target, std::uint32_t code, std::uint64_t param, bool immediate)
{
    if (target == nullptr || !target->open)
        return false;
    Queue& q = queue();
    ++q.sendDepth;
    if (immediate)
        target->OnMessage(sender, code, param);
    else
        enqueue(sender, target, code, param);
    --q.sendDepth;
    return true;
}

// The sign is extended to 64 bits: -1 is stored with all bits set, and the cut to 32 bits under
// kDPrint prints -1 again.
bool PostMsg(System* sender, System* target, std::uint32_t code, std::int32_t param)
{
    enqueue(sender, target, code, std::uint64_t(std::int64_t(param)));
    return true;
}

bool ProcessNextMessage()
{
    KeepAliveHold hold;
    // Polled before the queue is tested, so a message queued here can be taken in the same call.
    PollInput();
    Queue& q = queue();
    if (q.head == nullptr)
        return false;
    Message* m = q.head;
    // Copied because the slot is released before the handler runs, and a message the handler
    // queues may overwrite it.
    const Message taken = *m;
    ReleaseMessageSlot(m);
    switch (taken.code) {
    case Msg::kScreenDump:
        ScreenDump();
        return true;
    case Msg::kDPrint:
        DebugPrintf("%ld", long(std::int32_t(taken.param)));
        return true;
    case Msg::kHPrint:
        DebugPrintf("%X", unsigned(std::uint32_t(taken.param)));
        return true;
    // Only the pointer travels in param, so the text must still exist when the message is taken,
    // not just when it is queued.
    case Msg::kSPrint:
        DebugPrintf("%s", reinterpret_cast<const char*>(std::uintptr_t(taken.param)));
        return true;
    case Msg::kRPrint:
        DebugPrintf("\n");
        return true;
    // The message carries the window alone; the position is read from inputState now, so it is the
    // latest one stored there.
    case Msg::kMoveWindow: {
        // Only a window still in the list: one closed since the drag is gone.
        auto* moved = reinterpret_cast<System*>(std::uintptr_t(taken.param));
        for (System* s = uiState().windowList; s != nullptr; s = s->next)
            if (s == moved)
                s->moveTo(inputState().moveTargetX, inputState().moveTargetY);
        return true;
    }
    case Msg::kCntrlC:
        DebugPrintf("Hit Control-C\n");
        userInterrupt();
        return true;
    case Msg::kRequest:
        getQuestionCallback().textRequester(reinterpret_cast<const char*>(std::uintptr_t(taken.param)), BUTTON_CONTINUE,
                                            REQ_INFO_TITLE);
        return true;
    default:
        break;
    }
    // The target is only compared by address until it is found in the list, so one that was
    // detached meanwhile is never called. Its message is used up and the result is still true.
    for (System* s = uiState().windowList; s != nullptr; s = s->next) {
        if (s == taken.target) {
            s->OnMessage(taken.sender, taken.code, taken.param);
            break;
        }
    }
    return true;
}

// A null sys empties the queue whatever the code. Otherwise messages to sys and its direct
// children go, and code 0 matches every code: with kTimer, a waiting kRedraw for the same window
// stays.
void FlushMessages(System* sys, std::uint32_t code)
{
    Queue& q = queue();
    for (Message** m = &q.head; *m != nullptr;) {
        Message* r = *m;
        const bool mine = sys == nullptr || r->target == sys || r->target->parent == sys;
        if (mine && (sys == nullptr || code == 0 || r->code == code)) {
            *m = r->link;
            r->link = nullptr;
            r->target = nullptr;
        } else {
            // Advances only past a kept record; after a removal m already leads to the next one.
            m = &r->link;
        }
    }
}

Timer* AddTimer(System* target, std::int32_t interval, bool repeat, void* data)
{
    auto* t = new (std::nothrow) Timer;
    if (t == nullptr)
        raiseInternalError(103, "AddTimer:timer");
    t->interval = interval;
    t->repeat = repeat ? 1 : 0;
    t->target = target;
    t->userData = data;
    t->count = 0;
    t->armed = 1;
    Timer** tail = &queue().timers;
    while (*tail != nullptr)
        tail = &(*tail)->next;
    *tail = t;
    return t;
}

// Waiting kTimer messages for the owner and its direct children are removed first, then the timer
// is unlinked before it is freed. A null timer is accepted.
void DeleteTimer(System* owner, Timer* timer)
{
    if (timer == nullptr)
        return;
    timer->armed = 0;
    FlushMessages(owner, Msg::kTimer);
    for (Timer** t = &queue().timers; *t != nullptr; t = &(*t)->next) {
        if (*t == timer) {
            *t = timer->next;
            break;
        }
    }
    delete timer;
}

void Delay(std::uint32_t milliseconds)
{
    Hal::sleepMilliseconds(milliseconds);
}

// Does nothing when no manager is cached.
KeepAliveHold::KeepAliveHold()
{
    if (auto* k = Corvane::CorvaneMgr::getStaticHandle().cachedKeepAliveManager())
        k->raiseActive();
}

KeepAliveHold::~KeepAliveHold()
{
    if (auto* k = Corvane::CorvaneMgr::getStaticHandle().cachedKeepAliveManager())
        k->lowerActive();
}

} // namespace Tovra
