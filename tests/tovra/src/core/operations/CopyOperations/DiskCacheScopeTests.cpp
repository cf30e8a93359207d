// The disk caches while one partition copies: every drive of the table gives
// up its cache, the source and the destination share the copy's cache as the
// settings say, and the caches come back, written back, at the end.
#include "tovra/src/core/operations/CopyOperations/DiskCacheScope.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/MemoryDisk/DiskDriveMemory.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Utilities/ConfigurationServer.h"

#include "format/ImageLayout/ImageFileFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Tovra {
namespace {

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

TEST(DiskCacheScope, SharesFollowTheDrivesPresentAndTheSettings)
{
    struct Case {
        bool source, destination, cacheSource, cacheDestination;
        std::int32_t sourceShare, destinationShare;
    };
    const Case cases[] = {
        {false, true, true, true, 0, 100},   {false, true, false, true, 0, 100}, {false, true, true, false, 0, 0},
        {true, true, true, true, 50, 50},    {true, true, false, true, 0, 100},  {true, true, true, false, 100, 0},
        {true, true, false, false, 0, 0},    {true, false, true, true, 100, 0},  {true, false, true, false, 100, 0},
        {true, false, false, true, 0, 0},    {false, false, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        const DiskCacheShares shares = diskCacheShares(c.source, c.destination, c.cacheSource, c.cacheDestination);
        EXPECT_EQ(shares.source, c.sourceShare) << c.source << c.destination << c.cacheSource << c.cacheDestination;
        EXPECT_EQ(shares.destination, c.destinationShare)
            << c.source << c.destination << c.cacheSource << c.cacheDestination;
    }
}

class DiskCacheScopeDrives : public Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
        // The suite's controller where one is registered, else one of our own.
        caches_ = Disk::findCacheController();
        if (caches_ == nullptr) {
            own_ = new Disk::CacheController(manager, 16u << 20);
            ASSERT_TRUE(manager.addObject(own_, false));
            caches_ = own_;
        }
        for (int i = 0; i < 3; ++i) {
            drives_.push_back(std::make_shared<Disk::DiskDriveVirtual>(
                std::make_unique<Disk::DiskDriveMemory>(manager, 60 + i, 8192, 0, 8192), 60 + i, std::nullopt,
                std::nullopt));
            ASSERT_TRUE(caches_->setCache(drives_.back().get(), 2, -1));
        }
    }
    void TearDown() override
    {
        for (const Disk::DiskDriveRef& drive : drives_)
            caches_->removeCache(drive.get());
        drives_.clear();
        if (own_ != nullptr) {
            Corvane::CorvaneMgr::getStaticHandle().removeObject(own_);
            delete own_;
        }
        settings().setBool("StandardCache::cacheSrcDisk", true);
        settings().setBool("StandardCache::cacheDstDisk", true);
        settings().setBool("StandardCache::cacheAllDisks", true);
        ImageFileFixture::TearDown();
    }

    // Each drive's cache percentage, 0 for none.
    std::vector<std::int32_t> percents() const
    {
        std::vector<std::int32_t> out;
        for (const Disk::DiskDriveRef& drive : drives_)
            out.push_back(drive->getCache() != nullptr ? drive->getCache()->getPercent() : 0);
        return out;
    }

    Disk::CacheController* caches_ = nullptr;
    Disk::CacheController* own_ = nullptr;
    std::vector<Disk::DiskDriveRef> drives_;
};

// The copy's cache pools its drives' own (2 percent each): shared half and
// half it leaves both as they are, with what they hold; one drive alone
// takes the pool of both.
TEST_F(DiskCacheScopeDrives, TheCopysDrivesHoldTheCachesAndTheNotedOnesComeBack)
{
    struct Case {
        const char* name;
        int source, destination; // drive index, -1 for none
        bool cacheAll, cacheSource, cacheDestination;
        bool keepThird;
        std::vector<std::int32_t> during;
    };
    const Case cases[] = {
        {"both shares", 0, 1, true, true, true, false, {2, 2, 0}},
        {"-WS", 0, 1, true, false, true, false, {0, 4, 0}},
        {"-WD", 0, 1, true, true, false, false, {4, 0, 0}},
        {"neither", 0, 1, true, false, false, false, {0, 0, 0}},
        {"no caches at all", 0, 1, false, true, true, false, {0, 0, 0}},
        {"the image's drive kept", 0, 1, true, true, true, true, {2, 2, 2}},
        {"a restore from an image", -1, 1, true, true, true, false, {0, 2, 0}},
        {"a capture", 0, -1, true, true, true, false, {2, 0, 0}},
        {"a copy on one drive", 1, 1, true, true, true, false, {0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings().setBool("StandardCache::cacheAllDisks", c.cacheAll);
        settings().setBool("StandardCache::cacheSrcDisk", c.cacheSource);
        settings().setBool("StandardCache::cacheDstDisk", c.cacheDestination);
        const auto drive = [this](int i) { return i < 0 ? Disk::DiskDriveRef{} : drives_[std::size_t(i)]; };
        const Disk::StandardCache* destinationCache = drives_[1]->getCache();
        DiskCacheScope scope(drive(c.source), drive(c.destination), drives_,
                             c.keepThird ? drives_[2] : Disk::DiskDriveRef{});
        EXPECT_EQ(percents(), c.during);
        if (c.during[1] == 2) {
            EXPECT_EQ(drives_[1]->getCache(), destinationCache) << "a cache that is its share stays";
        }
        scope.end();
        EXPECT_EQ(percents(), (std::vector<std::int32_t>{2, 2, 2}));
    }
}

// What the copy wrote into a cache of its own reaches the drive when the
// scope ends, and also when an error leaves the copy.
TEST_F(DiskCacheScopeDrives, WritesInTheCopysCacheReachTheDrive)
{
    settings().setBool("StandardCache::cacheSrcDisk", false);
    const std::vector<std::uint8_t> written(8 * 512, 0x5A);
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "error" : "end");
        try {
            DiskCacheScope scope(drives_[0], drives_[1], drives_);
            ASSERT_NE(drives_[1]->getCache(), nullptr);
            ASSERT_EQ(drives_[1]->getCache()->getPercent(), 4);
            ASSERT_TRUE(drives_[1]->write(100 + (error ? 8 : 0), 8, written.data()));
            if (error)
                throw std::runtime_error("copy failed");
            scope.end();
        } catch (const std::runtime_error&) {
        }
        std::vector<std::uint8_t> back(8 * 512, 0);
        ASSERT_TRUE(drives_[1]->read(100 + (error ? 8 : 0), 8, back.data(), true));
        EXPECT_EQ(back, written);
    }
}

} // namespace
} // namespace Tovra
