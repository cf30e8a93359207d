// The system's volumes paired with the volumes on the disks: by extents, by
// size, then by data sampled from slices of a disk's bytes.
#include "Disk/Snapshot/UniversalVolumeMatching.h"

#include "DiskFixture.h"
#include "DiskTestDoubles.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Drive/GenericDiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/Volume/NativeVolumeManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

using namespace Tovra::Disk;

// A window onto a disk's bytes; reports an extent on its drive when it has one.
class SliceDevice : public BlockDevice, public IoRequestHandler {
public:
    SliceDevice(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::uint64_t start, std::uint64_t count,
                const DiskDriveDescriptor* drive, std::uint64_t bytesPerBlock = 512)
        : BlockDevice(DiskTest::manager()), bytes_(std::move(bytes)), start_(start), count_(count), drive_(drive),
          bytesPerBlock_(bytesPerBlock)
    {
    }
    ~SliceDevice() override { releaseCache(); }
    std::uint64_t getBytesPerBlock() const override { return bytesPerBlock_; }
    std::uint64_t getBlockCount() const override { return count_; }
    void handleIoRequest(IoRequest& request) override { request.accept(*this); }
    bool handleRead(IoRequestRead& request) override
    {
        for (std::uint64_t block = request.start; block < request.start + request.count; ++block) {
            if (badBlocks.count(block) != 0 && failuresLeft > 0) {
                --failuresLeft;
                throw XDiskError(TOVRA_HERE, DiskTest::payload("bad block"));
            }
        }
        ++reads;
        checkBlockRange(count_, request.start, request.count);
        std::memcpy(request.buffer, bytes_->data() + (start_ + request.start) * bytesPerBlock_,
                    request.count * bytesPerBlock_);
        return true;
    }
    bool handleGetExtents(IoRequestGetExtents& request) override
    {
        if (drive_ != nullptr)
            request.extents.push_back({drive_, start_, count_});
        if (drive_ != nullptr && second.count != 0)
            request.extents.push_back(second);
        return true;
    }

    std::set<std::uint64_t> badBlocks;
    int failuresLeft = 0;
    int reads = 0;
    DiskExtent second;

private:
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::uint64_t start_;
    std::uint64_t count_;
    const DiskDriveDescriptor* drive_;
    std::uint64_t bytesPerBlock_;
};

PartitionNodePtr volumeOver(const std::shared_ptr<SliceDevice>& device)
{
    return std::make_shared<PartitionNodeGeneric>(device, PartitionNodeRole::Volume, PartitionNodeFormat::Unknown,
                                                  false, false, false, std::string());
}

class NoVolumes : public NativeBlockDeviceManager {
public:
    BlockDeviceRefList getBlockDevices(std::int32_t) override { return devices; }
    BlockDeviceRefList devices;
};

class MatchingTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        caches_ = new CacheController(mgr(), 4 * 1024 * 1024);
        ASSERT_TRUE(mgr().addObject(caches_, false));
        freshDisks();
    }

    void freshDisks()
    {
        // Two disks of 4096 blocks with different bytes; disk 1 is disk 0's clone.
        disks_[0] = std::make_shared<std::vector<std::uint8_t>>(DiskTest::pattern(4096 * 512, 1));
        disks_[1] = std::make_shared<std::vector<std::uint8_t>>(*disks_[0]);
        disks_[2] = std::make_shared<std::vector<std::uint8_t>>(DiskTest::pattern(4096 * 512, 2));
    }

    // A slice of disk d; with an extent on drive `drive` unless it is null.
    std::shared_ptr<SliceDevice> slice(int d, std::uint64_t start, std::uint64_t count,
                                       const DiskDriveDescriptor* drive, std::uint64_t bytesPerBlock = 512)
    {
        return std::make_shared<SliceDevice>(disks_[d], start, count, drive, bytesPerBlock);
    }

    // Names each pair "direct/os" by the names given to the nodes.
    std::vector<std::string> pairs(const UniversalVolumeSet& set) const
    {
        std::vector<std::string> out;
        for (const UniversalVolume& pair : set)
            out.push_back(nameOf(pair.directNode) + "/" + nameOf(pair.osNode));
        return out;
    }
    std::string nameOf(const PartitionNodePtr& node) const
    {
        if (!node)
            return "-";
        auto it = names_.find(node.get());
        return it != names_.end() ? it->second : "?";
    }
    PartitionNodePtr named(const std::string& name, const std::shared_ptr<SliceDevice>& device)
    {
        PartitionNodePtr node = volumeOver(device);
        names_[node.get()] = name;
        return node;
    }

    UniversalVolumeSet match(const std::vector<PartitionNodePtr>& direct, const std::vector<PartitionNodePtr>& os)
    {
        UniversalVolumeMatching matching(direct, os);
        return UniversalVolumeMatchingNt().doMatching(matching);
    }

    GenericDiskDriveDescriptor drive0_{4096, 512, 255, 63, 0, 0, true, 0, false, "", ""};
    GenericDiskDriveDescriptor drive1_{4096, 512, 255, 63, 0, 1, true, 1, false, "", ""};
    GenericDiskDriveDescriptor anonymous_{4096, 512, 255, 63, 0, 2, false, 0, false, "", ""};
    std::shared_ptr<std::vector<std::uint8_t>> disks_[3];
    std::map<const PartitionNode*, std::string> names_;
    CacheController* caches_ = nullptr;
};

TEST_F(MatchingTest, PairsAsThePassesDecide)
{
    struct Case {
        const char* label;
        std::function<void(std::vector<PartitionNodePtr>&, std::vector<PartitionNodePtr>&)> build;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"no system volumes: every direct volume alone",
         [&](auto& direct, auto&) {
             direct = {named("A", slice(0, 100, 1000, &drive0_)), named("B", slice(0, 2000, 1000, &drive0_))};
         },
         {"A/-", "B/-"}},
        {"no direct volumes: every system volume alone",
         [&](auto&, auto& os) { os = {named("X", slice(0, 100, 1000, &drive0_))}; },
         {"-/X"}},
        {"the extents decide even against identical data",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(1, 100, 1000, &drive1_)), named("B", slice(0, 100, 1000, &drive0_))};
             os = {named("X", slice(0, 100, 1000, &drive0_))};
         },
         {"B/X", "A/-"}},
        {"one extent never pairs with two",
         [&](auto& direct, auto& os) {
             auto spread = slice(0, 100, 1000, &drive0_);
             spread->second = {&drive1_, 0, 10};
             direct = {named("A", spread)};
             os = {named("X", slice(0, 100, 1000, &drive0_))};
         },
         {"-/X", "A/-"}},
        {"a drive without an external id is no evidence of place",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 1000, &anonymous_))};
             os = {named("X", slice(0, 100, 1000, &anonymous_))};
         },
         {"-/X", "A/-"}},
        {"without extents the data decides",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(2, 100, 1000, &drive1_)), named("B", slice(0, 100, 1000, &drive0_)),
                       named("C", slice(0, 1200, 1000, &drive0_))};
             os = {named("X", slice(0, 100, 1000, nullptr))};
         },
         {"B/X", "A/-", "C/-"}},
        {"a clone keeps a system volume without extents unpaired",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 1000, &drive0_)), named("B", slice(1, 100, 1000, &drive1_))};
             os = {named("X", slice(0, 100, 1000, nullptr))};
         },
         {"-/X", "A/-", "B/-"}},
        {"two system volumes claiming one candidate stay unpaired",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 1000, &drive0_))};
             os = {named("X", slice(0, 100, 1000, nullptr)), named("Y", slice(1, 100, 1000, nullptr))};
         },
         {"-/X", "-/Y", "A/-"}},
        {"16 blocks larger survives the size pass, 17 do not",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 1017, &drive0_)), named("B", slice(0, 100, 1016, &drive0_))};
             os = {named("X", slice(0, 100, 1000, nullptr))};
         },
         {"B/X", "A/-"}},
        {"another block size is never paired",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 1000, &drive0_, 4096))};
             os = {named("X", slice(0, 100, 1000, nullptr))};
         },
         {"-/X", "A/-"}},
        {"64 blocks or fewer fail the first comparison",
         [&](auto& direct, auto& os) {
             direct = {named("A", slice(0, 100, 64, &drive0_))};
             os = {named("X", slice(0, 100, 64, nullptr))};
         },
         {"-/X", "A/-"}},
        {"a difference deep inside the volume rules a candidate out",
         [&](auto& direct, auto& os) {
             (*disks_[1])[(100 + 845) * 512 + 7] ^= 0xFF;    // volume block 845: in the sample at 15/17
             direct = {named("A", slice(0, 100, 1000, &drive0_)), named("B", slice(1, 100, 1000, &drive1_))};
             os = {named("X", slice(0, 100, 1000, nullptr))};
         },
         {"A/X", "B/-"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.label);
        freshDisks();
        std::vector<PartitionNodePtr> direct, os;
        c.build(direct, os);
        EXPECT_EQ(pairs(match(direct, os)), c.expected);
        names_.clear();
    }
}

TEST_F(MatchingTest, ExtentsSettleItWithoutReadingData)
{
    auto a = slice(0, 100, 1000, &drive0_);
    auto x = slice(0, 100, 1000, &drive0_);
    const auto set = match({named("A", a)}, {named("X", x)});
    EXPECT_EQ(pairs(set), (std::vector<std::string>{"A/X"}));
    EXPECT_EQ(a->reads + x->reads, 0);
}

TEST_F(MatchingTest, AReadErrorCostsOnlyThatPass)
{
    auto x = slice(0, 100, 1000, nullptr);
    x->badBlocks = {0};
    x->failuresLeft = 1;    // the first comparison's sample fails once
    const auto set = match({named("A", slice(0, 100, 1000, &drive0_)), named("B", slice(2, 100, 1000, &drive0_))},
                           {named("X", x)});
    EXPECT_EQ(pairs(set), (std::vector<std::string>{"A/X", "B/-"}));
}

TEST_F(MatchingTest, TheCachesLastForTheMatchingOnly)
{
    auto a = slice(0, 100, 1000, &drive0_);
    auto x = slice(0, 100, 1000, nullptr);
    const std::uint64_t before = caches_->getAvailableMemory();
    {
        UniversalVolumeMatching matching({named("A", a)}, {named("X", x)});
        EXPECT_LT(caches_->getAvailableMemory(), before);
    }
    EXPECT_EQ(caches_->getAvailableMemory(), before);
}

TEST_F(MatchingTest, TheSystemsFixedVolumesAreMatched)
{
    NoVolumes system;
    auto x = slice(0, 100, 1000, &drive0_);
    system.devices = {x};
    NativeVolumeManager native(system);
    const PartitionNodePtr a = named("A", slice(0, 100, 1000, &drive0_));
    const UniversalVolumeSet set = getUniversalVolumeSet(std::vector<PartitionNodePtr>{a}, native);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].directNode, a);
    EXPECT_EQ(set[0].osNode, native.getVolumes(kFixedVolumes).front());
    EXPECT_EQ(set[0].osNode->getBlockDevice(), x);

    // Unified once, however often the pair is unified.
    universalVolumeSetUnifier(set);
    const BlockDeviceRef unified = a->getBlockDevice();
    EXPECT_NE(unified.get(), nullptr);
    EXPECT_NE(unified.get(), static_cast<BlockDevice*>(x.get()));
    universalVolumeSetUnifier(getUniversalVolumeSet(std::vector<PartitionNodePtr>{a}, native));
    EXPECT_EQ(a->getBlockDevice(), unified);
}

} // namespace
