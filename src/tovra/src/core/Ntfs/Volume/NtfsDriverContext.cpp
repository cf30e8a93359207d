#include "tovra/src/core/Ntfs/Volume/NtfsDriverContext.h"

#include "Core/Trace.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/MessageText.h"
#include "tovra/src/core/Ntfs/NtfsMessageIds.h"

#include <cstdarg>
#include <cstdio>

namespace Tovra::Ntfs {

namespace {

NtfsValues& globals()
{
    static NtfsValues values;
    return values;
}

} // namespace

NtfsValues& globalNtfsValues()
{
    return globals();
}

void initGlobals()
{
    Core::TraceScope scope("initGlobals");
    globals() = NtfsValues{};
}

bool diagnosticsOn()
{
    return globals().diagnosticsOff == 0;
}

bool ntfsAssert(bool condition, const char* text, const char* file, int line)
{
    if (!condition && diagnosticsOn())
        raiseInternalError(0, "Assertion failed: %s, file %s, line %d", text, file, line);
    return condition;
}

NtfsDriverContext::NtfsDriverContext(ClonePoint* source, ClonePoint* destination)
    : values(globals()), source_(source), destination_(destination)
{
    linkNtfsMessages();
    if (source_ != nullptr) {
        values.implode = source_->getInt("Tovra::FlagImplode", 0) != 0 ? 1 : 0;
        values.explode = source_->getInt("Tovra::FlagExplode", 0) != 0 ? 1 : 0;
    }
}

NtfsDriverContext::~NtfsDriverContext() = default;

bool NtfsDriverContext::sourceSetting(const char* key) const
{
    return source_ != nullptr && source_->getBool(key, false);
}

bool NtfsDriverContext::copying() const
{
    return sourceSetting("Tovra::FlagCloneInProgressIndicator");
}

void NtfsDriverContext::NTFSError(int messageId, ...)
{
    Core::TraceScope scope("NTFSError");
    char text[kFormatBufferSize];
    const std::string format = getMessageText(static_cast<std::uint32_t>(messageId));
    std::va_list args;
    va_start(args, messageId);
    std::vsnprintf(text, sizeof text, format.c_str(), args);
    va_end(args);
    lastErrorId_ = messageId;
    lastErrorText_ = text;
    ++errorCount_;
    showFormattedError("%s (%d)", text, messageId & 0xFFFF);
}

} // namespace Tovra::Ntfs
