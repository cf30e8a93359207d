#include "Corvane/CorvaneMgr.h"
#include "Corvane/CorvaneService.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Platform/Machine.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

namespace {

namespace Disk = Tovra::Disk;
using Tovra::Platform::Machine;

// Counts the moves it is told of and lets each go ahead.
class CountingMove : public Disk::MoveVolumeCallback {
public:
    bool volumeMoved(const std::u16string&, const Tovra::Utilities::PropertySet&,
                     const Tovra::Utilities::PropertySet&) override
    {
        ++moves;
        return true;
    }
    int moves = 0;
};

class VolumeOperations : public VolumeTest::ContainerFixture {
protected:
    // An MBR disk image of 64 MiB: 8 MiB at 1 MiB, 8 MiB at 32 MiB.
    std::filesystem::path twoPartitionImage()
    {
        const auto image = folder.image("two.img", 64ull << 20);
        GraphTest::sfdisk(image, "label: dos\nstart=2048, size=16384, type=c\nstart=65536, size=16384, type=83\n");
        return image;
    }

    // The container manager is registered with the fixture's live manager,
    // which outlives the graph and the event manager it refers to: it goes
    // first.
    ~VolumeOperations() override
    {
        if (containers_ != nullptr) {
            services_->removeObject(containers_);
            delete containers_;
        }
    }

    Corvane::CorvaneService& service(bool withContainers)
    {
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        if (withContainers) {
            containers_ = new Disk::VolumeContainerManager(mRoots, events);
            EXPECT_TRUE(services_->addObject(containers_, false));
        }
        service_ = std::make_unique<Corvane::CorvaneService>(*services_);
        return *service_;
    }

    std::unique_ptr<Corvane::CorvaneMgr> services_;
    std::unique_ptr<Corvane::CorvaneService> service_;
    Disk::VolumeContainerManager* containers_ = nullptr;
};

TEST_F(VolumeOperations, MoveAndResizeCodes)
{
    const auto image = twoPartitionImage();
    reload(image); // drive 0
    Corvane::CorvaneService& volumes = service(true);
    CountingMove move;
    struct Case {
        const char* what;
        std::function<Corvane::CorvaneReturnRef()> run;
        std::uint32_t code;
    };
    const std::vector<Case> cases = {
        {"move without a callback", [&] { return volumes.moveVolume(0, 2048, 16384, 2048, nullptr); }, 1},
        {"move on a disk without a container", [&] { return volumes.moveVolume(5, 2048, 16384, 2048, &move); }, 2},
        {"resize on a disk without a container", [&] { return volumes.resizeVolume(5, 2048, 16384, 32768); }, 2},
        {"resize of a start without a volume", [&] { return volumes.resizeVolume(0, 4096, 16384, 32768); }, 3},
        {"resize of a wrong size", [&] { return volumes.resizeVolume(0, 2048, 16000, 32768); }, 3},
        {"move before the disk's first block", [&] { return volumes.moveVolume(0, 2048, 16384, -4096, &move); }, 3},
    };
    for (const Case& c : cases) {
        const Corvane::CorvaneReturnRef result = c.run();
        ASSERT_NE(result, nullptr) << c.what;
        EXPECT_EQ(result->code, c.code) << c.what;
    }
    EXPECT_EQ(move.moves, 0);
    EXPECT_NE(GraphTest::run("sfdisk -d '" + image.string() + "'").find("start=        2048, size=       16384"),
              std::string::npos);
}

TEST_F(VolumeOperations, ResizeWritesTheNewSize)
{
    const auto image = twoPartitionImage();
    reload(image);
    const Corvane::CorvaneReturnRef result = service(true).resizeVolume(0, 2048, 16384, 32768);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->code, 0u);
    const std::string dump = GraphTest::run("sfdisk -d '" + image.string() + "'");
    EXPECT_NE(dump.find("start=        2048, size=       32768"), std::string::npos) << dump;
    EXPECT_NE(dump.find("start=       65536, size=       16384"), std::string::npos) << dump;
    EXPECT_EQ(std::system(("sfdisk --verify '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
}

// Drive letters from the machine's volumes: C: and D: taken, E: first free.
TEST(VolumeOperationsLetters, FirstFreeAndInUse)
{
    struct Case {
        std::string letters;
        char firstFree;
    };
    const std::vector<Case> cases = {
        {"", 'C'},
        {"ACD", 'E'},
        {"CDEFGHIJKLMNOPQRSTUVWXY", 'Z'},
        {"CDEFGHIJKLMNOPQRSTUVWXYZ", '-'},
    };
    for (const Case& c : cases) {
        Machine machine;
        std::uint8_t n = 1;
        for (char letter : c.letters) {
            Tovra::Platform::Volume volume;
            volume.letter = letter;
            volume.guid.Data1 = n++;
            ASSERT_TRUE(machine.addVolume(volume));
        }
        Machine::install(machine);
        EXPECT_EQ(Corvane::CorvaneService::firstFreeDriveLetter(), c.firstFree) << c.letters;
        for (char letter = 'A'; letter <= 'Z'; ++letter) {
            EXPECT_EQ(Corvane::CorvaneService::isDriveLetterInUse(letter),
                      c.letters.find(letter) != std::string::npos)
                << c.letters << " " << letter;
        }
    }
    EXPECT_FALSE(Corvane::CorvaneService::isDriveLetterInUse('-'));
    Machine::reset();
}

} // namespace
