#include "Hal/LargeMemory/LargeMemoryAllocation.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Tovra::Hal::LargeMemoryAllocation;
using Tovra::Hal::LargeMemoryAllocationFactory;
using Tovra::Hal::ManagedLargeMemoryAllocationFactory;

constexpr std::int64_t kMiB = 1024 * 1024;
constexpr std::int64_t kGiB = 1024 * kMiB;

// A faked memory status, a heap that records (and may refuse) each request,
// and a live service manager with both factories.
class LargeMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-meminfo-XXXXXX";
        const int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        meminfo_ = pattern;
        Tovra::Platform::setMeminfoPath(meminfo_);
        Tovra::Platform::setHeapAllocationHook([this](SIZE_T bytes) {
            requests_.push_back(static_cast<std::int64_t>(bytes));
            return refuseAbove_ < 0 || static_cast<std::int64_t>(bytes) <= refuseAbove_;
        });
    }
    void TearDown() override
    {
        manager_.reset();
        Tovra::Platform::setHeapAllocationHook({});
        Tovra::Platform::setMeminfoPath("");
        std::remove(meminfo_.c_str());
    }

    void setMemory(std::int64_t total, std::int64_t available)
    {
        std::ofstream out(meminfo_, std::ios::trunc);
        out << "MemTotal:       " << total / 1024 << " kB\n"
            << "MemFree:        " << available / 1024 << " kB\n"
            << "MemAvailable:   " << available / 1024 << " kB\n";
    }

    // Builds the factories with the memory status set now.
    void startServices()
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        managed_ = new ManagedLargeMemoryAllocationFactory(*manager_);
        ASSERT_TRUE(manager_->addObject(managed_, false));
        factory_ = new LargeMemoryAllocationFactory(*manager_);
        ASSERT_TRUE(manager_->addObject(factory_, false));
    }

    std::string meminfo_;
    std::vector<std::int64_t> requests_;
    std::int64_t refuseAbove_ = -1;   // -1: the heap gives everything
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    ManagedLargeMemoryAllocationFactory* managed_ = nullptr;
    LargeMemoryAllocationFactory* factory_ = nullptr;
};

TEST_F(LargeMemoryTest, FirstRequestIsCappedByTheThirdAndTheReserve)
{
    struct Case {
        const char* what;
        std::int64_t atConstruction, availableNow, wanted, minimum, firstRequest;
    };
    const Case cases[] = {
        {"third, then reserve", 3 * kGiB, 1 * kGiB, 2 * kGiB, 1 * kMiB, 1 * kGiB - 8 * kMiB},
        {"reserve only", 3 * kGiB, 100 * kMiB, 64 * kMiB, 1 * kMiB, 64 * kMiB},
        {"exactly 8 MiB free", 3 * kGiB, 8 * kMiB, 64 * kMiB, 2 * kMiB, 2 * kMiB},
        {"minimum above wanted", 3 * kGiB, 1 * kGiB, 1 * kMiB, 4 * kMiB, 4 * kMiB},
        {"reserve below minimum", 3 * kGiB, 9 * kMiB, 64 * kMiB, 4 * kMiB, 4 * kMiB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setMemory(4 * kGiB, c.atConstruction);
        startServices();
        setMemory(4 * kGiB, c.availableNow);
        requests_.clear();
        refuseAbove_ = 0;   // refuse everything: only the sequence matters
        EXPECT_FALSE(managed_->allocateLargeMemoryBuffer(c.wanted, c.minimum, TOVRA_HERE));
        ASSERT_FALSE(requests_.empty());
        EXPECT_EQ(requests_.front(), c.firstRequest);
        EXPECT_EQ(requests_.back(), std::max(c.minimum, std::int64_t{0}));
        manager_.reset();
    }
}

TEST_F(LargeMemoryTest, RefusedRequestsAreHalvedDownToTheMinimum)
{
    setMemory(4 * kGiB, 3 * kGiB);
    startServices();
    refuseAbove_ = 10 * kMiB;
    auto buffer = managed_->allocateLargeMemoryBuffer(64 * kMiB, 10 * kMiB, TOVRA_HERE);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(requests_, (std::vector<std::int64_t>{64 * kMiB, 32 * kMiB, 16 * kMiB, 10 * kMiB}));
    EXPECT_EQ(buffer->getSize(), static_cast<std::uint64_t>(10 * kMiB));

    // Refused at the minimum too: empty, and no request below it.
    requests_.clear();
    refuseAbove_ = 1 * kMiB;
    EXPECT_FALSE(managed_->allocateLargeMemoryBuffer(8 * kMiB, 3 * kMiB, TOVRA_HERE));
    EXPECT_EQ(requests_, (std::vector<std::int64_t>{8 * kMiB, 4 * kMiB, 3 * kMiB}));

    // With 8 MiB free the minimum is asked once and not retried.
    setMemory(4 * kGiB, 8 * kMiB);
    requests_.clear();
    EXPECT_FALSE(managed_->allocateLargeMemoryBuffer(8 * kMiB, 2 * kMiB, TOVRA_HERE));
    EXPECT_EQ(requests_, (std::vector<std::int64_t>{2 * kMiB}));
}

TEST_F(LargeMemoryTest, BlocksAreFilledAndZeroOrNegativeSizesGiveNothing)
{
    setMemory(4 * kGiB, 3 * kGiB);
    startServices();
    auto block = factory_->allocateLargeMemoryBuffer(4096, TOVRA_HERE);
    ASSERT_TRUE(block);
    ASSERT_EQ(block->getSize(), 4096u);
    const auto* bytes = static_cast<const unsigned char*>(block->getBuffer());
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 0xFF) << i;

    requests_.clear();
    EXPECT_FALSE(factory_->allocateLargeMemoryBuffer(0, TOVRA_HERE));
    EXPECT_FALSE(factory_->allocateLargeMemoryBuffer(-5, TOVRA_HERE));
    EXPECT_FALSE(managed_->allocateLargeMemoryBuffer(0, 0, TOVRA_HERE));
    EXPECT_TRUE(requests_.empty());   // the heap is never asked
}

TEST_F(LargeMemoryTest, DiagnosticListsLiveBlocksOnly)
{
    setMemory(4 * kGiB, 3 * kGiB);
    startServices();
    setMemory(4 * kGiB, 2 * kGiB);
    auto kept = factory_->allocateLargeMemoryBuffer(1000, Tovra::Core::SourceLocation("src/x/Cache.cpp", 12));
    auto freed = factory_->allocateLargeMemoryBuffer(2000, Tovra::Core::SourceLocation("src/y/Move.cpp", 34));
    auto kept2 = freed;
    freed.reset();   // still held by kept2

    auto text = [this] {
        std::ostringstream out;
        factory_->diagnostic(out);
        return out.str();
    };
    const std::string header = "LargeMemoryAllocationFactory diagnostic...\n"
                               "==========================================\n"
                               "\n"
                               "Heap available at construction: 3221225472\n"
                               "Current heap available:         2147483648\n"
                               "Total Memory:                   4294967296\n"
                               "\nAllocated\n";
    EXPECT_EQ(text(), header + "        1000 /Cache.cpp:12\n        2000 /Move.cpp:34\n\n");

    kept2.reset();   // freed without a call into the factory
    EXPECT_EQ(text(), header + "        1000 /Cache.cpp:12\n\n");

    std::ostringstream log;
    factory_->writeEnvironmentLog(log);
    EXPECT_EQ(log.str(), text());
    EXPECT_EQ(factory_->getPriority(), 30u);
}

TEST_F(LargeMemoryTest, ServicesRegisterUnderTheirClassNames)
{
    setMemory(4 * kGiB, 3 * kGiB);
    startServices();
    EXPECT_EQ(manager_->getObjectByName("ManagedLargeMemoryAllocationFactory"), managed_);
    EXPECT_EQ(manager_->getObjectByName("LargeMemoryAllocationFactory"), factory_);
    EXPECT_EQ(factory_->getHeapAvailableAtConstruction(), static_cast<std::uint64_t>(3 * kGiB));
    EXPECT_EQ(factory_->getAvailableMemory(), 3 * kGiB);
}

} // namespace
