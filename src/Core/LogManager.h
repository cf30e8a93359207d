// The class log: components ask for a stream under their class name and the
// level of their message (1 terse, 2 medium, 3 verbose) and get the stream of
// the first class log whose prefix begins the name, or none.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Tovra::Core {

class LogManager {
public:
    // Told when a log manager has been constructed. One process-wide slot
    // holds the most recently constructed observer; its destructor empties it.
    class LogManagerObserver {
    public:
        LogManagerObserver() noexcept;
        LogManagerObserver(const LogManagerObserver&) = delete;
        LogManagerObserver& operator=(const LogManagerObserver&) = delete;
        virtual ~LogManagerObserver();
        virtual void onLogManagerCreated(LogManager& manager) = 0;
    };

    static constexpr int kLevelOff = 0;
    static constexpr int kLevelTerse = 1;
    static constexpr int kLevelMedium = 2;
    static constexpr int kLevelVerbose = 3;
    // Every class to the standard output, flushed.
    static constexpr int kLevelAll = 4;

    struct LogEntry {
        int kind; // 0 class log
        std::string prefix;
        std::ostream* stream;
        bool flush;
    };

    // Level 1, no entries; then tells the installed observer.
    LogManager();
    LogManager(const LogManager&) = delete;
    LogManager& operator=(const LogManager&) = delete;
    virtual ~LogManager();

    // Null when the message is not wanted; flush is set only with a stream.
    std::ostream* getLogStream(const char* className, int level, bool& flush) const;
    // The stream stays the caller's. A prefix already present changes nothing.
    void addClassLog(const char* prefix, std::ostream* stream, bool flush);
    void setLevel(int level) noexcept { level_ = level; }
    int getLevel() const noexcept { return level_; }
    const std::vector<LogEntry>& getEntries() const noexcept { return entries_; }

    static LogManagerObserver* getObserver() noexcept;

private:
    friend class LogSuspendScope;

    int suspendCount_ = 0;
    int level_ = kLevelTerse;
    std::vector<LogEntry> entries_;
};

// While one lives, the log manager hands out no stream.
class LogSuspendScope {
public:
    explicit LogSuspendScope(LogManager* manager) noexcept;
    LogSuspendScope(const LogSuspendScope&) = delete;
    LogSuspendScope& operator=(const LogSuspendScope&) = delete;
    ~LogSuspendScope();

private:
    LogManager* manager_;
};

} // namespace Tovra::Core
