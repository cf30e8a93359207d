// Test doubles shared by the service-manager tests.
#pragma once

#include "Core/AbortServer.h"
#include "Core/Assert.h"
#include "Corvane/CorvaneMgr.h"
#include "Core/CorvaneObject.h"

#include <sstream>
#include <string>
#include <vector>

namespace CorvaneTest {

// What happened to the services, in order: "shutdown:<name>",
// "delete:<name>".
inline std::vector<std::string>& events()
{
    static std::vector<std::string> log;
    return log;
}

// A service with a given name that logs its shutdown and destruction.
class LoggingService : public Corvane::CorvaneObject {
public:
    explicit LoggingService(std::string name) : mName(std::move(name)) {}
    ~LoggingService() override { events().push_back("delete:" + mName); }

    const char* getName() const override { return mName.c_str(); }
    void onShutdown() override { events().push_back("shutdown:" + mName); }

private:
    std::string mName;
};

// Records failed assertions instead of ending the process.
class RecordingAbortServer : public Tovra::Core::AbortServer {
public:
    struct Failure {
        std::string expression;
        std::string file;
        int line;
        bool critical;
    };

    RecordingAbortServer() : mPrevious(Tovra::Core::setAbortServer(this)) {}
    ~RecordingAbortServer() override { Tovra::Core::setAbortServer(mPrevious); }

    bool abortGeneralException(const Tovra::Core::GeneralException& e, bool critical) override
    {
        const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e);
        mFailures.push_back(Failure{failure != nullptr ? failure->getExpression() : "?",
                                    e.getLocation().file, e.getLocation().line, critical});
        return true;
    }
    std::ostream& getOutputStream() override { return mOut; }

    const std::vector<Failure>& failures() const { return mFailures; }

private:
    Tovra::Core::AbortServer* mPrevious;
    std::vector<Failure> mFailures;
    std::ostringstream mOut;
};

} // namespace CorvaneTest
