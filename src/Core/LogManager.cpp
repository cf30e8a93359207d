#include "Core/LogManager.h"

#include <cstring>
#include <iostream>

namespace Tovra::Core {

namespace {

LogManager::LogManagerObserver* gObserver = nullptr;

} // namespace

LogManager::LogManagerObserver::LogManagerObserver() noexcept
{
    gObserver = this;
}

LogManager::LogManagerObserver::~LogManagerObserver()
{
    if (gObserver == this)
        gObserver = nullptr;
}

LogManager::LogManagerObserver* LogManager::getObserver() noexcept
{
    return gObserver;
}

LogManager::LogManager()
{
    if (gObserver != nullptr)
        gObserver->onLogManagerCreated(*this);
}

LogManager::~LogManager() = default;

std::ostream* LogManager::getLogStream(const char* className, int level, bool& flush) const
{
    if (suspendCount_ != 0 || level_ == kLevelOff || level_ < level)
        return nullptr;
    std::ostream* result = nullptr;
    for (const LogEntry& entry : entries_) {
        if (entry.prefix.empty()
            || (className != nullptr && std::strncmp(className, entry.prefix.c_str(), entry.prefix.size()) == 0)) {
            result = entry.stream;
            flush = entry.flush;
            break;
        }
    }
    if (level_ == kLevelAll) {
        flush = true;
        return &std::cout;
    }
    return result;
}

void LogManager::addClassLog(const char* prefix, std::ostream* stream, bool flush)
{
    const std::string text = prefix != nullptr ? prefix : "";
    for (const LogEntry& entry : entries_) {
        if (entry.prefix == text)
            return;
    }
    entries_.push_back(LogEntry{0, text, stream, flush});
}

LogSuspendScope::LogSuspendScope(LogManager* manager) noexcept : manager_(manager)
{
    if (manager_ != nullptr)
        ++manager_->suspendCount_;
}

LogSuspendScope::~LogSuspendScope()
{
    if (manager_ != nullptr)
        --manager_->suspendCount_;
}

} // namespace Tovra::Core
