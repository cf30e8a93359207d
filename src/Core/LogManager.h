// The class log: components ask for a stream under their class name and the
// level of their message (1 terse, 2 medium, 3 verbose) and get the stream of
// the first entry whose prefix begins the name, or none. Environment sections
// collect what their classes log in memory and are printed in the
// environment log.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Core/CorvaneObject.h"

#include <iosfwd>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Core {

class LogManager : public EnvironmentLogProducer, public Corvane::CorvaneObject {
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

    static constexpr int kClassLog = 0;
    static constexpr int kEnvironmentSection = 1;

    static constexpr std::uint32_t kProducerPriority = 100;

    struct LogEntry {
        int kind; // kClassLog or kEnvironmentSection
        std::string prefix;
        std::ostream* stream;
        bool flush;
    };

    // Level 1, no entries, listed as an environment-log producer; then tells
    // the installed observer.
    LogManager();
    ~LogManager() override;

    // "LogManager"
    const char* getName() const override;

    // Null when the message is not wanted (suspended, level 0 or below the
    // message's level, no matching entry); flush is set only with a stream.
    std::ostream* getLogStream(const char* className, int level, bool& flush) const;
    // The stream stays the caller's. A prefix already present (of either
    // kind) changes nothing.
    void addClassLog(const char* prefix, std::ostream* stream, bool flush);
    // A section collecting in memory what the classes it names log.
    void addEnvironmentSection(const char* name);
    void setLevel(int level) noexcept { level_ = level; }
    int getLevel() const noexcept { return level_; }
    const std::vector<LogEntry>& getEntries() const noexcept { return entries_; }

    // Each section in the order added: its name, an underline of "=" as long
    // as the name, an empty line, the collected text and two line ends.
    std::ostream& writeEnvironmentLog(std::ostream& out) override;

    static LogManagerObserver* getObserver() noexcept;

private:
    friend class LogSuspendScope;

    void addEntry(int kind, const char* prefix, std::ostream* stream, bool flush);

    int suspendCount_ = 0;
    int level_ = kLevelTerse;
    std::vector<LogEntry> entries_;
    // The streams of the environment sections.
    std::vector<std::unique_ptr<std::ostringstream>> sections_;
};

// While one lives, the log manager hands out no stream. Every message is
// written under one:
//
//     bool flush = false;
//     if (std::ostream* log = manager->getLogStream(kClassName, 2, flush)) {
//         LogSuspendScope suspend(manager);
//         *log << "message" << '\n';
//         if (flush)
//             log->flush();
//     }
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
