#include "../../Platform/HostFileTestSupport.h"

#include "Core/LogManager.h"
#include "Core/Reports/FileStream.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/FileAccessManager/LfoFileStreamInternal.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <cstdio>
#include <ios>
#include <memory>

namespace {

using namespace Tovra::Filesystem;
using Tovra::Core::fileStream;

constexpr int kIn = std::ios_base::in;
constexpr int kOut = std::ios_base::out;
constexpr int kApp = std::ios_base::app;
constexpr int kTrunc = std::ios_base::trunc;
constexpr int kLfoFileStreamBinary = std::ios_base::binary;

class LfoFileStreamTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        services_->addObject(new Tovra::Utilities::ConfigurationServer(), false);
    }
    void TearDown() override
    {
        manager_.reset();
        services_.reset();
        HostFolderTest::TearDown();
    }
    void startManager() { manager_ = std::make_unique<LfoFilesystemManagerImp>(&roots_); }
    static bool servedByLayer(fileStream& stream)
    {
        return dynamic_cast<LfoFileStreamInternal*>(stream.rdbuf()->getBackEnd().get()) != nullptr;
    }

    Win32RootDirectoryEnumerator roots_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    std::unique_ptr<LfoFilesystemManagerImp> manager_;
};

TEST_F(LfoFileStreamTest, ALogKeepsWritingAcrossTheHandOverAndBack)
{
    fileStream log("T:\\tovralog.txt", kOut | kTrunc | kLfoFileStreamBinary);
    ASSERT_TRUE(log.is_open());
    log << "before\n" << std::flush;
    EXPECT_FALSE(servedByLayer(log));

    startManager();
    ASSERT_TRUE(servedByLayer(log));
    log << "during\n" << std::flush;
    EXPECT_EQ(readFile("tovralog.txt"), "before\nduring\n");

    manager_->close();
    EXPECT_FALSE(servedByLayer(log));
    log << "after\n" << std::flush;
    EXPECT_EQ(readFile("tovralog.txt"), "before\nduring\nafter\n");
}

// Records the scopes it is told of, and whether the log was open then.
class ScopeRecorder : public Tovra::Core::TraceAction {
public:
    explicit ScopeRecorder(Tovra::Core::LogManager& log) : TraceAction(*Tovra::Core::TraceStack::current()), log_(log)
    {
    }
    void onPush() noexcept override
    {
        const char* className = nullptr;
        const char* methodName = nullptr;
        getStack().top(className, methodName);
        bool flush = false;
        scopes.push_back(std::string(methodName) + (log_.getLogStream("X", 1, flush) ? "" : " (log suspended)"));
    }
    void onPop() noexcept override {}

    std::vector<std::string> scopes;

private:
    Tovra::Core::LogManager& log_;
};

TEST_F(LfoFileStreamTest, NothingIsLoggedOrTracedWhileTheStreamsChangeHands)
{
    auto* logManager = new Tovra::Core::LogManager();
    ASSERT_TRUE(services_->addObject(logManager, false));
    std::ostringstream classLog;
    logManager->addClassLog("", &classLog, false);
    fileStream log("T:\\tovralog.txt", kOut | kTrunc | kLfoFileStreamBinary);
    ASSERT_TRUE(log.is_open());

    ScopeRecorder recorder(*logManager);
    startManager();
    manager_->close();
    // The hand-overs were entered and left, and nothing inside them (the
    // streams closed and reopened through the layer) reached an action.
    EXPECT_EQ(std::count(recorder.scopes.begin(), recorder.scopes.end(), "DisableLoggingAndTracing"), 2);
    for (const std::string& scope : recorder.scopes) {
        EXPECT_EQ(scope.find("(log suspended)"), std::string::npos) << scope;
        EXPECT_NE(scope, "openFileIfFound");
    }
    bool flush = false;
    EXPECT_NE(logManager->getLogStream("X", 1, flush), nullptr) << "the log is open again";
    EXPECT_FALSE(servedByLayer(log));
    services_->removeObject(logManager);
    delete logManager;
}

TEST_F(LfoFileStreamTest, TextStreamsTranslateLineEndsAndTheConsoleIsNeverTaken)
{
    startManager();
    {
        fileStream text("T:\\text.txt", kOut | kTrunc);
        ASSERT_TRUE(servedByLayer(text));
        text << "a\nb";
    }
    EXPECT_EQ(readFile("text.txt"), "a\r\nb");
    writeFile("cr.txt", "a\r\nb\rx");
    fileStream in("T:\\cr.txt", kIn);
    ASSERT_TRUE(servedByLayer(in));
    std::string read(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(read, "a\nb\rx");

    writeFile("bin.txt", "a\r\nb");
    {
        fileStream binary("T:\\bin.txt", kIn | kLfoFileStreamBinary);
        std::string bytes(std::istreambuf_iterator<char>(binary), {});
        EXPECT_EQ(bytes, "a\r\nb");
    }

    // Opened to append: at the end of the existing file.
    fileStream more("T:\\bin.txt", kOut | kApp | kLfoFileStreamBinary);
    ASSERT_TRUE(servedByLayer(more));
    more << "!" << std::flush;
    EXPECT_EQ(readFile("bin.txt"), "a\r\nb!");

    fileStream console("CON:", kOut);
    EXPECT_FALSE(servedByLayer(console));
    // A file the layer cannot open is not opened elsewhere.
    fileStream missing("T:\\nodir\\x.txt", kIn);
    EXPECT_FALSE(missing.is_open());
}

// A name means the same whichever back end serves it: only trunc empties a
// file, in with out and without app needs the file, any other writing mode
// makes it, and app starts at its end.
TEST_F(LfoFileStreamTest, EveryModeMeansTheSameOnAHostFileAndThroughTheLayer)
{
    const std::string old = "0123456789";
    const struct {
        const char* name;
        int mode;
        bool createsMissing;
        const char* afterWrite; // of "ab" over the old file; nullptr: no write
    } cases[] = {
        {"in", kIn, false, nullptr},
        {"out", kOut, true, "ab23456789"},
        {"out|trunc", kOut | kTrunc, true, "ab"},
        {"in|out", kIn | kOut, false, "ab23456789"},
        {"in|out|trunc", kIn | kOut | kTrunc, true, "ab"},
        {"out|app", kOut | kApp, true, "0123456789ab"},
        {"in|out|app", kIn | kOut | kApp, true, "0123456789ab"},
        {"app", kApp, true, "0123456789ab"},
        {"in|app", kIn | kApp, true, "0123456789ab"},
    };
    for (const bool layer : {false, true}) {
        if (layer)
            startManager();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (layer ? " through the layer" : " on a host file"));
            {
                fileStream missing("T:\\missing.txt", c.mode | kLfoFileStreamBinary);
                EXPECT_EQ(missing.is_open(), c.createsMissing);
                EXPECT_EQ(servedByLayer(missing), layer && c.createsMissing);
                if (missing.is_open())
                    missing << "ab" << std::flush;
            }
            EXPECT_EQ(exists("missing.txt"), c.createsMissing);
            if (c.createsMissing) {
                EXPECT_EQ(readFile("missing.txt"), "ab");
            }
            ASSERT_EQ(std::remove((dir_ + "/missing.txt").c_str()) == 0, c.createsMissing);

            writeFile("old.txt", old);
            {
                fileStream existing("T:\\old.txt", c.mode | kLfoFileStreamBinary);
                ASSERT_TRUE(existing.is_open());
                EXPECT_EQ(servedByLayer(existing), layer);
                if (c.afterWrite != nullptr) {
                    existing << "ab" << std::flush;
                    EXPECT_TRUE(existing.good());
                }
            }
            EXPECT_EQ(readFile("old.txt"), c.afterWrite != nullptr ? c.afterWrite : old);
        }
    }
}

} // namespace
