/*
 * Ends the process after a fatal failure while letting registered reporters take part. An abort
 * takes the newest reporter off the list as its lead, writes the reports and the failure text,
 * offers the failure to the lead and then to the others, and leaves the ending to finish. Because
 * the lead does not go back on the list, a second abort raised during the first gets another lead
 * or none. Without a lead, the exiting flag decides between an orderly exit and std::abort.
 */
#include "Core/AbortServer.h"

#include "Core/Assert.h"
#include "Core/EnvironmentLogProducer.h"
#include "Core/Exception.h"
#include "Core/Minidump.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>

namespace Tovra::Core {

namespace {

const char kUnknownText[] = "Program terminated due to an unknown exception.";

class DefaultAbortServer : public AbortServer {
public:
    std::ostream& getOutputStream() override { return std::cerr; }
};

AbortServer& defaultAbortServer()
{
    // Never destroyed: reporters may leave it during static destruction.
    static AbortServer* const instance = new DefaultAbortServer;
    return *instance;
}

std::atomic<AbortServer*> g_installedServer{nullptr};
std::atomic<CriticalCleanupFunction> g_criticalCleanup{nullptr};

} // namespace

AbortServer::AbortServer() = default;
AbortServer::~AbortServer() = default;

void AbortServer::addReporter(AbortServerReporter* reporter)
{
    reporters_.push_back(reporter);
}

void AbortServer::removeReporter(AbortServerReporter* reporter)
{
    // A reporter that led an abort has already left the list, so its destructor finds nothing here
    // and the call does nothing.
    auto it = std::find(reporters_.begin(), reporters_.end(), reporter);
    if (it != reporters_.end())
        reporters_.erase(it);
}

AbortServerReporter* AbortServer::takeLeadReporter()
{
    if (reporters_.empty())
        return nullptr;
    AbortServerReporter* lead = reporters_.back();
    reporters_.pop_back();
    return lead;
}

void AbortServer::writeReports(AbortServerReporter* lead)
{
    if (!lead)
        return;
    std::ostream& out = getOutputStream();
    lead->writeReport(out);
    // Goes by index and reads the size afresh each turn, since a writeReport that adds or removes
    // reporters would invalidate iterators.
    for (std::size_t i = 0; i < reporters_.size(); ++i)
        reporters_[i]->writeReport(out);
}

bool AbortServer::runAbort(Kind kind, const void* subject, bool critical)
{
    AbortServerReporter* lead = takeLeadReporter();
    writeReports(lead);

    std::ostream& out = getOutputStream();
    // kind must match the real type behind subject, because the casts from void are unchecked.
    // Unknown comes with a null subject, which is not touched.
    switch (kind) {
    case Kind::General:
        static_cast<const GeneralException*>(subject)->describe(out);
        break;
    case Kind::Std:
        out << static_cast<const std::exception*>(subject)->what();
        break;
    case Kind::Unknown:
        out << kUnknownText;
        break;
    }
    out << std::endl;
    writeEnvironmentLogs(out);

    auto claims = [&](AbortServerReporter* reporter) {
        switch (kind) {
        case Kind::General:
            return reporter->handleGeneralException(*static_cast<const GeneralException*>(subject));
        case Kind::Std:
            return reporter->handleStdException(*static_cast<const std::exception*>(subject));
        case Kind::Unknown:
            break;
        }
        return reporter->handleUnknown();
    };
    // The lead is asked first, then the others from newest to oldest until one claims. A claim
    // ends the asking but does not change who finishes: that stays with the lead. Without a lead
    // the list was empty, so there is nobody to ask.
    if (lead && !claims(lead)) {
        for (std::size_t i = reporters_.size(); i > 0; --i) {
            // A handler may shorten the list. If three reporters shrink to one during the first
            // call, i passes 2 without a call and goes on at 1.
            if (i <= reporters_.size() && claims(reporters_[i - 1]))
                break;
        }
    }
    return finish(lead, critical);
}

bool AbortServer::abortGeneralException(const GeneralException& e, bool critical)
{
    return runAbort(Kind::General, &e, critical);
}

bool AbortServer::abortStdException(const std::exception& e, bool critical)
{
    return runAbort(Kind::Std, &e, critical);
}

bool AbortServer::abortUnknown(bool critical)
{
    return runAbort(Kind::Unknown, nullptr, critical);
}

bool AbortServer::finish(AbortServerReporter* lead, bool critical)
{
    // The dump is written before the clean-up and beforeExit get a chance to change the state of
    // the process.
    writeProcessMinidump(nullptr, false);
    if (critical)
        runCriticalCleanup();
    beforeExit();
    if (lead)
        return lead->finish(critical);
    // The flag is set before exiting because exit handlers and static destructors run inside
    // std::exit and may abort again; such a nested abort, if it has no lead, goes to std::abort
    // instead of re-entering exit. An override of exitProcess that returns false ends there too.
    if (!exiting_) {
        exiting_ = true;
        if (exitProcess(1, critical))
            return true;
    }
    std::abort();
}

// Reporters write their reports here but are not asked to claim or finish, and the critical
// clean-up runs without a flag to ask for it.
void AbortServer::abortFault(const GeneralException& e)
{
    AbortServerReporter* lead = takeLeadReporter();
    writeReports(lead);
    std::ostream& out = getOutputStream();
    out << kUnknownText << std::endl;
    writeEnvironmentLogs(out);
    runCriticalCleanup();
    std::exit(1);
}

void AbortServer::beforeExit() {}

bool AbortServer::exitProcess(int code, bool critical)
{
    std::exit(code);
}

// The server is remembered so that the destructor signs off from the same one even if
// setAbortServer has switched since. That server must outlive the reporter.
AbortServerReporter::AbortServerReporter() : server_(&getAbortServer())
{
    server_->addReporter(this);
}

AbortServerReporter::~AbortServerReporter()
{
    server_->removeReporter(this);
}

void AbortServerReporter::writeReport(std::ostream&) {}
bool AbortServerReporter::handleGeneralException(const GeneralException&) { return false; }
bool AbortServerReporter::handleStdException(const std::exception&) { return false; }
bool AbortServerReporter::handleUnknown() { return false; }

AbortServer& getAbortServer()
{
    if (AbortServer* installed = g_installedServer.load())
        return *installed;
    return defaultAbortServer();
}

AbortServer* setAbortServer(AbortServer* server)
{
    return g_installedServer.exchange(server);
}

CriticalCleanupFunction setCriticalCleanupFunction(CriticalCleanupFunction function)
{
    return g_criticalCleanup.exchange(function);
}

void runCriticalCleanup()
{
    if (CriticalCleanupFunction cleanup = g_criticalCleanup.load())
        cleanup();
}

bool abortOnAssertion(const XAssert& failure)
{
    return getAbortServer().abortGeneralException(failure, true);
}

} // namespace Tovra::Core
