// The volumes of the secondary's disk, a loop device partitioned through
// partx, locked at the secondary through the peer link (commands 50 and 51
// in its transport log): a capture of that disk locks them and lets them
// go; a volume there held open or mounted refuses the capture, also one
// of every sector (-IR), before any image is written; a run that fails
// after the lock lets them go too.
#include "ImagingRun.h"
#include "PeerScenario.h"
#include "SectorLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// run NAME SWITCHES... as step does, with the secondary's transport log
// kept as NAME.slave.log.
constexpr const char* kLoggedStep = R"SH(
run() {
    name=$1; shift
    rm -f B/slave.log
    slave -JL:A=slave.log; waitslave; master "$@"; endslave
    for f in master.rc slave.rc master.out slave.out; do cp $f $name.$f; done
    cp B/slave.log $name.slave.log 2>/dev/null || : > $name.slave.log
}
)SH";

class PeerVolumeLocks : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"sfdisk", "partx", "losetup", "mkfs.ext4", "mount", "umount", "sleep"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is needed";
        if (!makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
        folder_.makeImage("secondary.img", 64u << 20);
        folder_.makeImage("primary.img", 64u << 20);
        folder_.makeImage("held.img", 64u << 20);
        secondary_ = std::make_unique<SectorLoop>(path("secondary.img"), 512);
        held_ = std::make_unique<SectorLoop>(path("held.img"), 512);
        if (secondary_->device().empty() || held_->device().empty())
            GTEST_SKIP() << "no loop device can be had here";
        const std::string& device = secondary_->device();
        std::string reason;
        if (!partitionLoop(device, "label: dos\nstart=1MiB, size=20MiB, type=83\nstart=21MiB, type=83\n", 2, reason))
            GTEST_SKIP() << reason;
        partitioned_ = true;
        for (const char* number : {"1", "2"})
            ASSERT_EQ(runTool({"mkfs.ext4", "-q", "-F", device + "p" + number}).exitCode, 0);
        fs::create_directories(path("mnt"));
        folder_.write("A/m.txt", "disk 0 \"" + path("primary.img").string() + "\"\ndisk 1 " + held_->device() +
                                     "\nvolume C: dir=.\n");
        folder_.write("B/m.txt", "disk 0 " + device + "\nvolume C: dir=.\n");
    }
    void TearDown() override
    {
        runTool({"umount", path("mnt").string()});
        if (partitioned_)
            runTool({"partx", "-d", secondary_->device()});
        secondary_.reset();
        held_.reset();
    }

    // Runs the steps; false (the test skipped) when the namespace's network
    // cannot be set up. SECONDARY and HELD name the two loop devices.
    bool scenario(const std::string& text)
    {
        folder_.write("driver.sh", std::string(kPeerPrologue) + kLoggedStep + text);
        const ProgramResult result = runPeerDriver(
            folder_.file("driver.sh"), folder_.path(),
            {"SECONDARY=" + secondary_->device(), "HELD=" + held_->device(), "MNT=" + path("mnt").string()});
        if (result.exitCode == 90) {
            skipReason_ = "the namespace's network cannot be set up: " + result.output;
            return false;
        }
        return true;
    }
    std::string read(const std::string& name) const { return folder_.exists(name) ? folder_.read(name) : ""; }
    int rc(const std::string& name) const { return read(name).empty() ? -1 : std::atoi(read(name).c_str()); }
    // The lock (50) or unlock (51) commands the secondary served in the run.
    int served(const std::string& run, int command) const
    {
        const std::string log = read(run + ".slave.log");
        const std::string line = "RawSlaveLoop: command " + std::to_string(command) + ",";
        int count = 0;
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }

    std::unique_ptr<SectorLoop> secondary_;
    std::unique_ptr<SectorLoop> held_;
    bool partitioned_ = false;
    std::string skipReason_;
};

TEST_F(PeerVolumeLocks, TheSecondarysVolumesAreLockedThereAndReleasedOnEveryEnd)
{
    if (!scenario(R"SH(
run free '-clone,mode=create,src=100,dst=C:\free.tov'
sleep 1000 < "${SECONDARY}p2" & H=$!
run held -NOVOLUMESNAPSHOT '-clone,mode=create,src=100,dst=C:\held.tov'
kill $H; wait $H
mount "${SECONDARY}p1" "$MNT"
run mounted '-clone,mode=create,src=100,dst=C:\mounted.tov'
run raw -IR -NOVOLUMESNAPSHOT '-clone,mode=create,src=100,dst=C:\raw.tov'
umount "$MNT"
sleep 1000 < "$HELD" & H=$!
run failing '-clone,mode=copy,src=100,dst=2'
kill $H; wait $H
)SH"))
        GTEST_SKIP() << skipReason_;
    for (const char* run : {"free", "held", "mounted", "raw", "failing"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(rc(std::string(run) + ".slave.rc"), 0) << read(std::string(run) + ".slave.out");
        EXPECT_GT(served(run, 50), 0) << "the volumes are locked at the secondary";
    }
    EXPECT_EQ(rc("free.master.rc"), 0) << read("free.master.out");
    EXPECT_TRUE(folder_.exists("B/free.tov"));
    EXPECT_EQ(served("free", 51), served("free", 50)) << "every volume locked is let go";

    // Partition 2 is held: partition 1, locked, is let go at the refusal.
    EXPECT_EQ(rc("held.master.rc"), 1) << read("held.master.out");
    EXPECT_NE(read("held.master.out").find("A source volume could not be locked"), std::string::npos)
        << read("held.master.out");
    EXPECT_FALSE(folder_.exists("B/held.tov"));
    EXPECT_GE(served("held", 51), 1);

    // The secondary's snapshot, tried once its forced lock failed, fails.
    EXPECT_EQ(rc("mounted.master.rc"), 10) << read("mounted.master.out");
    EXPECT_NE(read("mounted.master.out").find("Could not create a snapshot of the volume."), std::string::npos)
        << read("mounted.master.out");
    EXPECT_FALSE(folder_.exists("B/mounted.tov"));
    // A copy of every sector reads the mounted volume as it changes: its
    // lock at the secondary refuses it.
    EXPECT_EQ(rc("raw.master.rc"), 1) << read("raw.master.out");
    EXPECT_NE(read("raw.master.out").find("A source volume could not be locked"), std::string::npos)
        << read("raw.master.out");
    EXPECT_FALSE(folder_.exists("B/raw.tov"));

    // The copy's destination disk is held here: the source's volumes,
    // locked at the secondary, are let go.
    EXPECT_EQ(rc("failing.master.rc"), 1) << read("failing.master.out");
    EXPECT_NE(read("failing.master.out").find("The destination disk could not be locked"), std::string::npos)
        << read("failing.master.out");
    EXPECT_EQ(served("failing", 51), served("failing", 50));
}

} // namespace
} // namespace Tovra::Testing
