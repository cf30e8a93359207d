#include "Utilities/AsyncIo/IdleTimeManager.h"

#include "Corvane/CorvaneMgr.h"

#include <algorithm>

namespace Tovra::Utilities {

namespace {
constexpr const char* kClassName = "IdleTimeManager";
}

IdleTimeManager::Consumer::Consumer(Corvane::CorvaneMgr& manager) : mManager(manager)
{
    mManager.cachedIdleTimeManager()->registerConsumer(this);
}

IdleTimeManager::Consumer::~Consumer()
{
    if (IdleTimeManager* idle = mManager.cachedIdleTimeManager())
        idle->deregisterConsumer(this);
}

void IdleTimeManager::registerConsumer(Consumer* consumer)
{
    Core::TraceScope scope(kClassName, "registerConsumer");
    mConsumers.push_back(consumer);
}

void IdleTimeManager::deregisterConsumer(Consumer* consumer)
{
    Core::TraceScope scope(kClassName, "deregisterConsumer");
    auto it = std::find(mConsumers.begin(), mConsumers.end(), consumer);
    if (it != mConsumers.end())
        mConsumers.erase(it);
    mNextTurn = 0;
}

bool IdleTimeManager::idle()
{
    Core::TraceActionBlock block(*Core::TraceStack::current());
    const std::size_t turns = mConsumers.size();
    bool idleSystem = true;
    for (std::size_t i = 0; i < turns; ++i) {
        // A consumer may have deregistered itself or another one meanwhile.
        if (mConsumers.empty())
            break;
        if (mNextTurn >= mConsumers.size())
            mNextTurn = 0;
        const bool worked = mConsumers[static_cast<std::size_t>(mNextTurn)]->doIdleWork();
        ++mNextTurn;
        if (mNextTurn == mConsumers.size())
            mNextTurn = 0;
        if (worked)
            idleSystem = false;
    }
    return idleSystem;
}

} // namespace Tovra::Utilities
