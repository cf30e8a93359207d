// The process-wide abort server and the reporters that join an abort.
#pragma once

#include <exception>
#include <iosfwd>
#include <vector>

namespace Tovra::Core {

class GeneralException;
class XAssert;
class AbortServerReporter;

class AbortServer {
public:
    AbortServer();
    AbortServer(const AbortServer&) = delete;
    AbortServer& operator=(const AbortServer&) = delete;
    virtual ~AbortServer();

    // critical: only the services marked critical may be cleaned up.
    virtual bool abortGeneralException(const GeneralException& e, bool critical);
    virtual bool abortStdException(const std::exception& e, bool critical);
    virtual bool abortUnknown(bool critical);
    // A processor fault; does not return in this base.
    virtual void abortFault(const GeneralException& e);
    virtual std::ostream& getOutputStream() = 0;
    virtual void beforeExit();
    // Ends the process with the C runtime's exit; does not return here.
    virtual bool exitProcess(int code, bool critical);

    void addReporter(AbortServerReporter* reporter);
    void removeReporter(AbortServerReporter* reporter);
    const std::vector<AbortServerReporter*>& getReporters() const noexcept { return reporters_; }
    bool isExiting() const noexcept { return exiting_; }

protected:
    // The last registered reporter, taken off the list for good (null if none).
    AbortServerReporter* takeLeadReporter();
    void writeReports(AbortServerReporter* lead);
    bool finish(AbortServerReporter* lead, bool critical);

private:
    enum class Kind { General, Std, Unknown };
    bool runAbort(Kind kind, const void* subject, bool critical);

    std::vector<AbortServerReporter*> reporters_;
    bool exiting_ = false;
};

// Joins the aborts of the server that is process-wide when it is made.
class AbortServerReporter {
public:
    AbortServerReporter();
    AbortServerReporter(const AbortServerReporter&) = delete;
    AbortServerReporter& operator=(const AbortServerReporter&) = delete;
    virtual ~AbortServerReporter();

    virtual void writeReport(std::ostream& out);
    // true claims the abort.
    virtual bool handleGeneralException(const GeneralException& e);
    virtual bool handleStdException(const std::exception& e);
    virtual bool handleUnknown();
    // Ends an abort that this reporter led.
    virtual bool finish(bool critical) = 0;

private:
    AbortServer* server_;
};

// The process-wide abort server: the one installed with setAbortServer, else
// a built-in default server that writes to the standard error stream.
AbortServer& getAbortServer();
// Installs the process-wide server (null: back to the default); returns the
// previous one (null when it was the default). The caller keeps ownership.
AbortServer* setAbortServer(AbortServer* server);

// The service manager's critical clean-up, run on the abort paths. The
// service manager installs it; without one, nothing is cleaned up.
using CriticalCleanupFunction = void (*)();
CriticalCleanupFunction setCriticalCleanupFunction(CriticalCleanupFunction function);
void runCriticalCleanup();

// Hands a failed assertion to the process-wide server, critical set.
bool abortOnAssertion(const XAssert& failure);

} // namespace Tovra::Core
