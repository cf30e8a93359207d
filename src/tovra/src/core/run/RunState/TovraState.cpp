#include "tovra/src/core/run/RunState/TovraState.h"

#include "Core/Assert.h"
#include "Core/LogManager.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"

namespace Tovra {

namespace {

CloneEngineCalls* gCachedCloner = nullptr;
int gQuitQuestionState = kQuitIdle;

template <class T>
T* cachedByName(T*& cache, Corvane::CorvaneMgr& manager, const char* name)
{
    if (cache == nullptr) {
        cache = dynamic_cast<T*>(manager.getObjectByName(name));
    }
    return cache;
}

} // namespace

TovraState::TovraState() = default;
TovraState::~TovraState() = default;

const char* TovraState::getName() const
{
    return "TovraState";
}

void TovraState::requestExit(std::int32_t code) noexcept
{
    exitRequested_ = true;
    exitCode_ = code;
}

TovraArgumentManager::TovraArgumentManager() = default;
TovraArgumentManager::~TovraArgumentManager() = default;

const char* TovraArgumentManager::getName() const
{
    return "TovraArgumentManager";
}

TovraState* getTovraState(Corvane::CorvaneMgr& manager)
{
    return dynamic_cast<TovraState*>(manager.getObjectByName("TovraState"));
}

CloneEngineCalls* getCloneEngine(Corvane::CorvaneMgr& manager)
{
    return cachedByName(gCachedCloner, manager, "TovraClonerImpl");
}

Core::LogManager& getLogManager()
{
    // Kept after the walk over the services; a service registered anew under
    // the kept name (the old one freed) is walked for again.
    static Core::LogManager* found = nullptr;
    static std::string name;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (found == nullptr || manager.getObjectByName(name) != static_cast<Corvane::CorvaneObject*>(found)) {
        found = manager.get<Core::LogManager>();
        name = found != nullptr ? found->getName() : "";
    }
    return *found;
}

void Exit(int code)
{
    Core::TraceScope scope("Exit");
    TovraState* state = getTovraState(Corvane::CorvaneMgr::getStaticHandle());
    TOVRA_ASSERT(state != nullptr);
    if (state != nullptr) {
        state->requestExit(code);
    }
}

void Finish()
{
    Core::TraceScope scope("Finish");
    if (CloneEngineCalls* cloner = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle())) {
        cloner->resetClonePoints(false);
    }
}

int& quitQuestionState() noexcept
{
    return gQuitQuestionState;
}

std::int32_t AsciiToLong(const char* text)
{
    Core::TraceScope scope("AsciiToLong");
    if (text == nullptr) {
        return 0;
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (isBlank(*text)) {
        ++text;
    }
    if (*text == '\0') {
        return 0;
    }
    // 32-bit arithmetic that wraps, as the number is kept in 32 bits.
    std::uint32_t value = static_cast<std::uint32_t>(*text - '0');
    for (++text; *text != '\0' && !isBlank(*text) && *text != ']'; ++text) {
        if (*text == ',') {
            continue;
        }
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    }
    return static_cast<std::int32_t>(value);
}

} // namespace Tovra
