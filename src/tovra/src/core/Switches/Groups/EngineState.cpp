/*
 * Holds the engine's clone arguments, run flags and image password, each in one function-local
 * static that is built on first use and shared by all callers.
 */
#include "tovra/src/core/Switches/Groups/EngineState.h"

#include <algorithm>

namespace Tovra {

namespace {

ImagePassword& passwordState()
{
    static ImagePassword instance;
    return instance;
}

void wipe(std::string& text)
{
    // Clearing alone only resets the length and would leave the old characters in the buffer.
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

} // namespace

CloneArguments& cloneArguments()
{
    static CloneArguments instance;
    return instance;
}

EngineRunFlags& engineRunFlags()
{
    static EngineRunFlags instance;
    return instance;
}

void PwdSetPassword(const char* password, int flag)
{
    ImagePassword& state = passwordState();
    // The old password is overwritten first, because the assignment may release its buffer or only
    // partly reuse it.
    wipe(state.password);
    state.password = password != nullptr ? password : "";
    state.flag = flag;
}

const ImagePassword& imagePassword()
{
    return passwordState();
}

void clearImagePassword()
{
    ImagePassword& state = passwordState();
    wipe(state.password);
    state.flag = 0;
}

} // namespace Tovra
