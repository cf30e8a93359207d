// The ASPI library adapter over a layer double: SRBs, residual counts,
// time-outs and aborts, refused submissions.
#include "Disk/Scsi/AspiAdapterWin32.h"

#include "Disk/Scsi/AspiLibrary.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Scsi/ErrorAspi.h"
#include "Disk/Scsi/ErrorScsi.h"
#include "Hal/Timer/TimerWin32.h"
#include "Platform/Error.h"
#include "Platform/Event.h"
#include "Platform/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Disk = Tovra::Disk;

namespace {

// What the layer does with the next SRB of command 2 or 4.
enum class Answer { Complete, Pend, Refuse, Fail };

struct Layer {
    Answer answer = Answer::Complete;
    std::uint32_t residual = 0;
    std::uint8_t targets = 0;
    std::uint32_t maxTransfer = 4096;
    bool abortTakesEffect = true;
    std::uint8_t inquiryStatus = 1;
    std::vector<Disk::SrbExecScsiCmd*> pending;
    std::vector<Disk::SrbExecScsiCmd> seen;
    int aborts = 0;
};
Layer gLayer;

void finish(Disk::SrbExecScsiCmd& srb, std::uint8_t status)
{
    srb.status = status;
    SetEvent(srb.postProc);
}

std::uint32_t sendAspi(void* block)
{
    auto* head = static_cast<std::uint8_t*>(block);
    switch (head[0]) {
    case 0: {    // host adapter inquiry
        head[1] = gLayer.inquiryStatus;
        head[9] = 7;
        std::memcpy(head + 10, "TEST MANAGER    ", 16);
        std::memcpy(head + 26, "TEST ADAPTER    ", 16);
        head[42 + 2] = 0x02;
        head[42 + 3] = gLayer.targets;
        std::memcpy(head + 42 + 4, &gLayer.maxTransfer, 4);
        return gLayer.inquiryStatus;
    }
    case 1:
        head[1] = 1;
        head[10] = 5;
        return 1;
    case 6:
        head[1] = 1;
        head[10] = 2;
        head[11] = 0x81;
        return 1;
    case 3: {
        ++gLayer.aborts;
        Disk::SrbExecScsiCmd* target = nullptr;
        std::memcpy(&target, head + 8, sizeof target);
        if (gLayer.abortTakesEffect && target != nullptr)
            finish(*target, 2);
        return 1;
    }
    default: break;
    }
    auto& srb = *static_cast<Disk::SrbExecScsiCmd*>(block);
    gLayer.seen.push_back(srb);
    switch (gLayer.answer) {
    case Answer::Complete:
        srb.bufLen = gLayer.residual;
        finish(srb, 1);
        return 0;
    case Answer::Pend:
        gLayer.pending.push_back(&srb);
        return 0;
    case Answer::Refuse: return 0x82;
    case Answer::Fail:
        srb.haStat = 0;
        srb.targStat = 2;
        srb.senseArea[0] = 0xF0;
        srb.senseArea[2] = 3;
        srb.senseArea[12] = 0x11;
        finish(srb, 4);
        return 0;
    }
    return 0;
}

class AspiWin32Test : public ::testing::Test {
protected:
    AspiWin32Test()
    {
        gLayer = Layer{};
        manager_.addObject(new Tovra::Hal::TimerWin32(), false);
    }
    std::unique_ptr<Disk::AspiAdapterWin32> adapter()
    {
        return std::make_unique<Disk::AspiAdapterWin32>(0, library_, &sendAspi);
    }

    Corvane::CorvaneMgr manager_{false};
    std::shared_ptr<void> library_ = std::make_shared<int>(0);
};

const std::uint8_t kRead8[10] = {0x28, 0, 0, 0, 0, 0, 0, 0, 8, 0};

TEST_F(AspiWin32Test, HostAdapterInquiry)
{
    auto a = adapter();
    EXPECT_EQ(a->getTargetCount(), 8u);
    EXPECT_EQ(a->getMaxTransferLength(), 65536u);
    EXPECT_EQ(a->getHostAdapterScsiId(), 7u);
    EXPECT_TRUE(a->supportsResidualCount());
    EXPECT_EQ(a->getManagerId(), "TEST MANAGER    ");
    EXPECT_FALSE(a->isSynchronous());
    gLayer.targets = 15;
    gLayer.maxTransfer = 1 << 20;
    EXPECT_EQ(adapter()->getTargetCount(), 15u);
    EXPECT_EQ(adapter()->getMaxTransferLength(), 1u << 20);
    std::uint8_t type = 0;
    EXPECT_EQ(a->getDeviceType(3, 0, type), nullptr);
    EXPECT_EQ(type, 5);
    Disk::AspiDiskInformation information;
    EXPECT_EQ(a->getDiskInformation(0, 0, information), nullptr);
    EXPECT_EQ(information.int13Drive, 0x81);

    gLayer.inquiryStatus = 0x81;
    EXPECT_THROW(adapter(), Tovra::Core::XRuntimeGeneric);
    EXPECT_THROW(Disk::AspiAdapterWin32(0, nullptr, &sendAspi), Tovra::Core::XRuntimeGeneric);
    EXPECT_THROW(Disk::AspiAdapterWin32(0, library_, nullptr), Tovra::Core::XRuntimeGeneric);
}

TEST_F(AspiWin32Test, ResidualCountsAndErrors)
{
    auto a = adapter();
    std::vector<std::uint8_t> buffer(4096);
    gLayer.residual = 512;
    std::uint32_t transferred = 0;
    EXPECT_EQ(a->executeScsiCommandSyncRead(0, 0, 10, kRead8, 1000, 4096, buffer.data(), &transferred), nullptr);
    EXPECT_EQ(transferred, 3584u);
    EXPECT_EQ(gLayer.seen.back().flags, 0x4C);
    EXPECT_EQ(gLayer.seen.back().senseLen, 14);
    EXPECT_EQ(a->executeScsiCommandSyncRead(0, 0, 10, kRead8, 1000, 4096, buffer.data()), nullptr);
    EXPECT_EQ(gLayer.seen.back().flags, 0x48);
    EXPECT_EQ(a->executeScsiCommandSyncWrite(0, 0, 10, kRead8, 1000, 4096, buffer.data()), nullptr);
    EXPECT_EQ(gLayer.seen.back().flags, 0x50);

    gLayer.answer = Answer::Fail;
    auto error = a->executeScsiCommandSync(0, 0, 10, kRead8, 1000);
    auto scsi = std::dynamic_pointer_cast<const Disk::ErrorScsi>(error);
    ASSERT_NE(scsi, nullptr);
    EXPECT_EQ(scsi->getSenseKey(), 3u);
    EXPECT_EQ(scsi->getTargetStatus(), 2);
}

TEST_F(AspiWin32Test, AnUnfinishedCommandIsAbortedAndItsBlockKept)
{
    auto a = adapter();
    gLayer.answer = Answer::Pend;
    auto error = a->executeScsiCommandSync(0, 0, 10, kRead8, 30);
    auto aborted = std::dynamic_pointer_cast<const Disk::ErrorAspi>(error);
    ASSERT_NE(aborted, nullptr);
    EXPECT_EQ(aborted->getStatus(), 2);
    EXPECT_EQ(gLayer.aborts, 1);

    // The layer ignores the abort: the SRB is still the layer's, and the
    // next command gets another one.
    gLayer.abortTakesEffect = false;
    error = a->executeScsiCommandSync(0, 0, 10, kRead8, 30);
    aborted = std::dynamic_pointer_cast<const Disk::ErrorAspi>(error);
    ASSERT_NE(aborted, nullptr);
    EXPECT_EQ(aborted->getStatus(), 0);
    Disk::SrbExecScsiCmd* held = gLayer.pending.back();
    gLayer.answer = Answer::Complete;
    std::vector<std::uint8_t> buffer(4096);
    EXPECT_EQ(a->executeScsiCommandSyncRead(0, 0, 10, kRead8, 1000, 4096, buffer.data()), nullptr);
    EXPECT_NE(gLayer.seen.back().postProc, held->postProc);
    finish(*held, 1);
}

TEST_F(AspiWin32Test, ARefusedSubmissionIsAFailureAtOnce)
{
    auto a = adapter();
    gLayer.answer = Answer::Refuse;
    std::vector<std::uint8_t> buffer(4096);
    auto io = a->executeScsiCommandAsyncRead(0, 0, 10, kRead8, 1000, 4096, buffer.data());
    EXPECT_TRUE(io->isComplete());
    auto refused = std::dynamic_pointer_cast<const Disk::ErrorAspi>(io->waitForResult(nullptr));
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->getStatus(), 0x82);
    EXPECT_NE(a->executeScsiCommandSync(0, 0, 10, kRead8, 1000), nullptr);

    gLayer.answer = Answer::Pend;
    auto pending = a->executeScsiCommandAsyncRead(0, 0, 10, kRead8, 1000, 4096, buffer.data());
    EXPECT_FALSE(pending->isComplete());
    auto stillPending = std::dynamic_pointer_cast<const Disk::ErrorAspi>(pending->getResult(nullptr));
    ASSERT_NE(stillPending, nullptr);
    EXPECT_EQ(stillPending->getStatus(), 0);
    gLayer.pending.back()->bufLen = 0;
    finish(*gLayer.pending.back(), 1);
    std::uint64_t bytes = 0;
    EXPECT_EQ(pending->waitForResult(&bytes), nullptr);
    EXPECT_EQ(bytes, 4096u);
}

std::uint32_t supportInfoThreeAdapters()
{
    return 0x0103;
}

// The layer by name: its adapters come from its own entry point; its support
// information is never asked while its version resource is missing (always,
// here), and the library is released again.
TEST_F(AspiWin32Test, TheLayerIsLoadedByName)
{
    std::size_t count = 99;
    EXPECT_THROW(Disk::makeAspiLibraryAdapter(0), Tovra::Core::XRuntimeGeneric);
    EXPECT_FALSE(Disk::queryAspiLibrary(count));

    Tovra::Platform::LibraryExports exports;
    exports.byName["GetASPI32SupportInfo"] = reinterpret_cast<FARPROC>(&supportInfoThreeAdapters);
    exports.byName["SendASPI32Command"] = reinterpret_cast<FARPROC>(&sendAspi);
    Tovra::Platform::installLibrary("wnaspi32.dll", exports);
    EXPECT_FALSE(Disk::queryAspiLibrary(count));
    EXPECT_EQ(count, 99u);
    EXPECT_EQ(Tovra::Platform::libraryLoadCount("wnaspi32.dll"), 0);
    {
        auto a = Disk::makeAspiLibraryAdapter(0);
        EXPECT_EQ(a->getManagerId(), "TEST MANAGER    ");
        EXPECT_EQ(Tovra::Platform::libraryLoadCount("wnaspi32.dll"), 1);
    }
    EXPECT_EQ(Tovra::Platform::libraryLoadCount("wnaspi32.dll"), 0);

    exports.byName.erase("SendASPI32Command");
    Tovra::Platform::installLibrary("wnaspi32.dll", exports);
    EXPECT_THROW(Disk::makeAspiLibraryAdapter(0), Tovra::Core::XRuntimeGeneric);
    Tovra::Platform::removeLibrary("wnaspi32.dll");
}

} // namespace
