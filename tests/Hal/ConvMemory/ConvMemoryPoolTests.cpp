#include "Hal/ConvMemory/ConvMemoryAllocation.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Hal/ConvMemory/ConvMemoryTransferBuffer.h"

#include "Corvane/CorvaneMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

using namespace Tovra::Hal;
using Tovra::Core::SourceLocation;

namespace {

// A platform that refuses a given number of block requests before it serves.
class RefusingFactory : public ConvMemoryAllocationFactory {
public:
    class Allocation : public ConvMemoryAllocationNone {
    public:
        Allocation(RefusingFactory& factory) : factory_(factory) {}
        ~Allocation() override { ++factory_.freed; }
        std::shared_ptr<Tovra::Core::GenericError> allocate(std::uint64_t size) override
        {
            ++factory_.requests;
            if (factory_.refusals > 0) {
                --factory_.refusals;
                return std::make_shared<Tovra::Core::ErrorString>("no conventional memory");
            }
            return ConvMemoryAllocationNone::allocate(size);
        }

    private:
        RefusingFactory& factory_;
    };

    ConvMemoryAllocation* createAllocation() override
    {
        ++created;
        return new Allocation(*this);
    }

    int refusals = 0;
    int created = 0;
    int requests = 0;
    int freed = 0;
};

const SourceLocation kFirst("src/Disk/Int13Drive.cpp", 10);
const SourceLocation kSecond("src/Disk/Int13Drive.cpp", 20);
const SourceLocation kThird("src/Disk/DosDrive.cpp", 30);

TEST(ConvMemoryPoolTest, ReusesTheFirstFreeEntryThatIsLargeEnough)
{
    RefusingFactory factory;
    ConvMemoryPool pool(factory);

    auto big = pool.allocate(100, kFirst);
    auto small = pool.allocate(50, kSecond);
    ASSERT_TRUE(big && small);
    EXPECT_GE(big->getSize(), 100u);
    void* bigBuffer = big->getBuffer();
    big.reset();

    // 80 bytes fit the released 100-byte block: no new block is made.
    auto reused = pool.allocate(80, kThird);
    EXPECT_EQ(reused->getBuffer(), bigBuffer);
    EXPECT_EQ(factory.created, 2);

    // Nothing is free now, so a new block is made even for 0 bytes; once one
    // is released, 0 bytes take the first free entry of any size.
    small.reset();
    auto empty = pool.allocate(0, kThird);
    EXPECT_EQ(factory.created, 2);
    EXPECT_EQ(empty->getSize(), 50u);
}

TEST(ConvMemoryPoolTest, ReleasedEntriesBecomeFreeAndPurgeFreesTheirBlocks)
{
    RefusingFactory factory;
    ConvMemoryPool pool(factory);
    auto first = pool.allocate(16, kFirst);
    auto second = pool.allocate(32, kSecond);
    auto copy = first;
    first.reset();

    std::ostringstream inUse;
    pool.diagnostic(inUse);
    EXPECT_EQ(inUse.str(),
              "Allocated\n     16 /Int13Drive.cpp:10\n     32 /Int13Drive.cpp:20\nFree\n\n");

    copy.reset();
    std::ostringstream oneFree;
    pool.diagnostic(oneFree);
    EXPECT_EQ(oneFree.str(), "Allocated\n     32 /Int13Drive.cpp:20\nFree\n     16 /Int13Drive.cpp:10\n\n");

    EXPECT_EQ(factory.freed, 0);
    pool.purge();
    EXPECT_EQ(factory.freed, 1);
    std::ostringstream afterPurge;
    pool.diagnostic(afterPurge);
    EXPECT_EQ(afterPurge.str(), "Allocated\n     32 /Int13Drive.cpp:20\nFree\n\n");
}

TEST(ConvMemoryPoolTest, DiagnosticOfAnEmptyPool)
{
    ConvMemoryPool pool;
    std::ostringstream out;
    pool.diagnostic(out);
    EXPECT_EQ(out.str(), "Allocated\nFree\n\n");
    EXPECT_STREQ(pool.getName(), "ConvMemoryPool");
}

TEST(ConvMemoryPoolTest, ARefusedRequestPurgesAndRetriesOnce)
{
    RefusingFactory factory;
    ConvMemoryPool pool(factory);
    pool.allocate(8, kFirst); // released at once: a free entry too small for the next request

    factory.refusals = 1;
    auto block = pool.allocate(64, kSecond);
    ASSERT_TRUE(block);
    EXPECT_EQ(factory.requests, 3);
    EXPECT_EQ(factory.freed, 1) << "the idle 8-byte block is purged before the retry";

    factory.refusals = 2;
    try {
        pool.allocate(4096, kThird);
        FAIL() << "two refusals must throw";
    } catch (const XConventionalMemoryAllocationError& e) {
        EXPECT_EQ(e.getRequestedSize(), 4096u);
        EXPECT_EQ(e.getLocation().line, 30);
        std::ostringstream text;
        e.describe(text);
        EXPECT_EQ(text.str().rfind("Failed to allocate 4096 bytes of conventional memory\nno conventional memory\n", 0),
                  0u)
            << text.str();
        std::unique_ptr<Tovra::Core::GeneralException> copy(e.clone());
        auto* cloned = dynamic_cast<XConventionalMemoryAllocationError*>(copy.get());
        ASSERT_NE(cloned, nullptr);
        EXPECT_EQ(cloned->getRequestedSize(), 4096u);
        EXPECT_EQ(cloned->getError(), e.getError());
    }
    std::ostringstream out;
    pool.diagnostic(out);
    EXPECT_EQ(out.str(), "Allocated\n     64 /Int13Drive.cpp:20\nFree\n\n") << "the failed entry is discarded";
}

TEST(ConvMemoryAllocationNoneTest, SegmentAndOffsetAreTheAddressBits)
{
    ConvMemoryAllocationNone allocation;
    EXPECT_EQ(allocation.allocate(100), nullptr);
    const auto address = reinterpret_cast<std::uintptr_t>(allocation.getBuffer());
    EXPECT_EQ(allocation.getSegment(), static_cast<std::uint16_t>(address >> 16));
    EXPECT_EQ(allocation.getOffset(), static_cast<std::uint16_t>(address));
    EXPECT_EQ(allocation.getSize(), 100u);
    EXPECT_EQ(allocation.getAvailableSize(), 0u);
    allocation.free();
    EXPECT_EQ(allocation.getBuffer(), nullptr);
    EXPECT_EQ(getConvMemoryAllocationFactory(), getConvMemoryAllocationFactory());
}

class ConvMemoryServiceTest : public ::testing::Test {
protected:
    ConvMemoryServiceTest() : pool(new ConvMemoryPool(factory)) { manager.addObject(pool, false); }

    RefusingFactory factory;
    Corvane::CorvaneMgr manager{false};
    ConvMemoryPool* pool;
};

TEST_F(ConvMemoryServiceTest, AllocateConvMemoryUsesTheRegisteredPool)
{
    auto block = allocateConvMemory(40, kFirst);
    ASSERT_TRUE(block);
    EXPECT_EQ(getConvMemoryBuffer(block), block->getBuffer());
    EXPECT_EQ(factory.created, 1);
}

TEST_F(ConvMemoryServiceTest, AnAlignedCallerBufferNeedsNoBounceBlock)
{
    alignas(4096) std::uint8_t buffer[512] = {};
    ConvMemoryTransferBuffer transfer(static_cast<void*>(buffer), sizeof buffer, kFirst, 512);
    EXPECT_FALSE(transfer.usesBounceBlock());
    EXPECT_EQ(factory.created, 0);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    EXPECT_EQ(transfer.getSegment(), static_cast<std::uint16_t>(address >> 16));
    EXPECT_EQ(transfer.getOffset(), static_cast<std::uint16_t>(address));
}

TEST_F(ConvMemoryServiceTest, AMisalignedBufferGoesThroughAPooledBounceBlock)
{
    alignas(16) std::uint8_t storage[80] = {};
    std::uint8_t* caller = storage + 1;
    std::memcpy(caller, "sector data", 12);
    {
        ConvMemoryTransferBuffer transfer(static_cast<void*>(caller), 64, kFirst, 16);
        ASSERT_TRUE(transfer.usesBounceBlock());
        const auto& bounce = transfer.getBounceBlock();
        EXPECT_EQ(transfer.getSegment(), bounce->getSegment());
        EXPECT_EQ(transfer.getOffset(), bounce->getOffset());

        transfer.copyFromCaller(12);
        EXPECT_EQ(std::memcmp(bounce->getBuffer(), "sector data", 12), 0);
        std::memcpy(bounce->getBuffer(), "device read", 12);
        transfer.copyToCaller(12);
        EXPECT_STREQ(reinterpret_cast<const char*>(caller), "device read");
    }
    // The bounce block went back to the pool and is reused.
    ConvMemoryTransferBuffer again(static_cast<const void*>(caller), 64, kSecond, 16);
    EXPECT_TRUE(again.usesBounceBlock());
    EXPECT_EQ(factory.created, 1);
    // A read-only caller buffer is never written.
    std::memcpy(again.getBounceBlock()->getBuffer(), "overwritten", 12);
    again.copyToCaller(12);
    EXPECT_STREQ(reinterpret_cast<const char*>(caller), "device read");
}

} // namespace
