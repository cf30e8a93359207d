// Apart from the codec tests: the clone point's header and the codec's both
// name TRANSFER_SIZE.
#include "NtfsOpsDoubles.h"
#include "QuietCloneEngine.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/NtfsFileOperations/TovraNtfsFileOperationProgressReporter.h"

#include <gtest/gtest.h>

namespace {

using namespace NtfsOpsTest;
using namespace Tovra;

// The clone engine as the progress screens see it: the files it is told of.
class RecordingEngine : public Testing::QuietCloneEngine {
public:
    void preFileClone(ClonePoint* point, const std::u16string& name, std::uint64_t count) override
    {
        shownFiles.push_back(std::to_string(count) + " " + narrow(name) + (point != nullptr ? "" : " (no point)"));
    }

    std::vector<std::string> shownFiles;
};

TEST(NtfsProgressReporter, CountsSectorsAndShowsNamedFiles)
{
    Corvane::CorvaneMgr services(false);
    ASSERT_TRUE(services.addObject(new Utilities::ResourceManager(), false));
    ASSERT_TRUE(services.addObject(new Utilities::ConfigurationServer(), false));
    registerNtfsFileOperationManager(services);
    registerNtfsFileOperationManager(services);
    NtfsFileOperationManager* manager = findNtfsFileOperationManager();
    ASSERT_NE(manager, nullptr);
    auto* engine = new RecordingEngine();
    ASSERT_TRUE(services.addObject(engine, false));

    ClonePoint point;
    {
        TovraNtfsFileOperationProgressReporter reporter(&point, true, 512);
        reporter.addingFile(u"file.txt", 100);
        EXPECT_EQ(point.getProgressDone(), 0u);
        reporter.addingFile(u"", 1000);
        EXPECT_EQ(point.getProgressDone(), 1u);
        reporter.deletingFile(u"");
        reporter.addingDirectory(u"dir");
        reporter.additionsStarted();
        reporter.additionsFinished();
        reporter.deletionsStarted();
        reporter.deletionsFinished();
        EXPECT_EQ(engine->shownFiles, (std::vector<std::string>{"100 file.txt"}));

        // Registered while it lives: the manager's notifications reach it.
        RecordingListener listener;
        manager->addListener(&listener);
        manager->removeListener(&listener);
        manager->removeListener(&listener);
    }
    TovraNtfsFileOperationProgressReporter restoring(&point, false, 0);
    restoring.addingFile(u"x", 4096);
    EXPECT_EQ(point.getProgressDone(), 1u);
}

} // namespace
