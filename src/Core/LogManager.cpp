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

LogManager::LogManager() : EnvironmentLogProducer(kProducerPriority)
{
    if (gObserver != nullptr)
        gObserver->onLogManagerCreated(*this);
}

LogManager::~LogManager()
{
    entries_.clear();
    sections_.clear();
}

const char* LogManager::getName() const
{
    return "LogManager";
}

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

void LogManager::addEntry(int kind, const char* prefix, std::ostream* stream, bool flush)
{
    entries_.push_back(LogEntry{kind, prefix != nullptr ? prefix : "", stream, flush});
}

void LogManager::addClassLog(const char* prefix, std::ostream* stream, bool flush)
{
    const char* text = prefix != nullptr ? prefix : "";
    for (const LogEntry& entry : entries_) {
        if (entry.prefix == text)
            return;
    }
    addEntry(kClassLog, text, stream, flush);
}

void LogManager::addEnvironmentSection(const char* name)
{
    const char* text = name != nullptr ? name : "";
    for (const LogEntry& entry : entries_) {
        if (entry.prefix == text)
            return;
    }
    sections_.push_back(std::make_unique<std::ostringstream>());
    addEntry(kEnvironmentSection, text, sections_.back().get(), false);
}

std::ostream& LogManager::writeEnvironmentLog(std::ostream& out)
{
    for (const LogEntry& entry : entries_) {
        if (entry.kind != kEnvironmentSection)
            continue;
        out << entry.prefix << std::endl;
        out << std::string(entry.prefix.size(), '=') << std::endl << std::endl;
        out << static_cast<const std::ostringstream*>(entry.stream)->str() << std::endl << std::endl;
    }
    return out;
}

// LogSuspendScope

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
