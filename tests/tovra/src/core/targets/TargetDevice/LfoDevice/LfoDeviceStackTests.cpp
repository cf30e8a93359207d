// The streams and devices the image-file device puts over a file: a new
// image grows 32 MiB ahead of its writes where the volume allows it and ends
// after its data once closed; bulk access without native buffering (a
// network volume) has the disk cache write back one entry at a time and
// double-buffers the file, a read with buffers the disk cache's controller
// sets aside.
#include "TestSupport/FileContent.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Utilities/ConfigurationServer.h"

#include "ComplexStream/HostLfo.h"
#include "format/ImageLayout/ImageFileFixture.h"
#include "targets/TargetDevice/LfoDevice/RouteToVolume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace Tovra {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStep = 0x2000000;

class TunedVolume : public Testing::HostVolume {
public:
    TunedVolume(std::shared_ptr<Testing::HostVolumeState> state, bool preextend, bool network,
                std::uint64_t preferred = 0)
        : HostVolume(std::move(state)), preextend_(preextend), network_(network), preferred_(preferred)
    {
    }
    bool hasPreferredAlignment() override { return preferred_ != 0; }
    std::uint64_t getPreferredAlignment() override { return preferred_ != 0 ? preferred_ : 512; }
    bool supportsNoNativeBuffering() override { return network_; }
    bool prefersNoNativeBuffering() override { return network_; }
    std::uint64_t getNoNativeBufferingBufferSize() override { return network_ ? 0x10000 : 0; }
    bool canPreextend() override { return preextend_; }

private:
    bool preextend_;
    bool network_;
    std::uint64_t preferred_;
};

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

class LfoDeviceStack : public Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        folder_ = fs::temp_directory_path() / ("tovra-lfostack-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        saved_ = Testing::routeToVolume(volume_);
        clearImageBufferSize();
    }
    void TearDown() override
    {
        lfoPathResolver() = saved_;
        volume_.reset();
        fs::remove_all(folder_);
        settings().setBool("Tovra::NoNativeBuffering", false);
        settings().setBool("Tovra::seekok", true);
        ImageFileFixture::TearDown();
    }

    void mount(bool preextend, bool network, std::uint64_t preferred = 0)
    {
        auto state = std::make_shared<Testing::HostVolumeState>();
        state->root = folder_;
        state->async = false;
        volume_ = std::make_shared<TunedVolume>(state, preextend, network, preferred);
    }

    // Creates n.tov with the bytes; the file's size after the write, before
    // the close.
    std::uint64_t createWith(const std::string& bytes, bool bulk = false)
    {
        LfoDeviceCommand device;
        EXPECT_TRUE(device.DoOpen("V:\\n.tov", kOpenCreate, false));
        if (bulk)
            device.SetupForBulkAccess(false, 0);
        EXPECT_EQ(device.Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())),
                  static_cast<std::int32_t>(bytes.size()));
        EXPECT_EQ(device.Filelength(), static_cast<std::int64_t>(bytes.size()));
        const std::uint64_t size = fs::file_size(folder_ / "n.tov");
        EXPECT_TRUE(device.Close());
        return size;
    }

    // Creates n.tov with the bytes through a buffer of the given size.
    void createAndExpectBuffer(const std::string& bytes, const char* buffer)
    {
        // The buffer may still hold the last bytes before the close.
        EXPECT_LE(createWith(bytes), bytes.size());
        const std::string shown = LfoDeviceCommand::generateAbortInformation();
        EXPECT_NE(shown.find(std::string("Last LFO Buffersize : ") + buffer + "\n"), std::string::npos) << shown;
        EXPECT_EQ(content(), bytes);
    }

    std::string content() const
    {
        return TestSupport::fileContent(folder_ / "n.tov");
    }

    fs::path folder_;
    Filesystem::LfoFilesystemRef volume_;
    LfoPathResolver saved_;
};

TEST_F(LfoDeviceStack, ANewImageGrowsAheadWhereTheVolumeAllowsIt)
{
    const std::string bytes(1000, 'x');
    struct Case {
        const char* name;
        bool preextend;
        bool seekOk;
        std::uint64_t whileOpen;
    };
    for (const Case& c : {Case{"pre-extending volume", true, true, kStep}, Case{"other volume", false, true, 1000},
                          Case{"-SEEKUNSAFE", true, false, 1000}}) {
        SCOPED_TRACE(c.name);
        fs::remove(folder_ / "n.tov");
        mount(c.preextend, false);
        settings().setBool("Tovra::seekok", c.seekOk);
        EXPECT_EQ(createWith(bytes), c.whileOpen);
        EXPECT_EQ(content(), bytes) << "the closed file ends after its data";
    }
}

// An image opened again to be read or updated is not grown.
TEST_F(LfoDeviceStack, OnlyANewImageGrowsAhead)
{
    mount(true, false);
    createWith("0123456789");
    LfoDeviceCommand device;
    ASSERT_TRUE(device.DoOpen("V:\\n.tov", kOpenUpdate, false));
    ASSERT_EQ(device.Lseek(0, 2), 10);
    ASSERT_EQ(device.Write("ab", 2), 2);
    EXPECT_EQ(fs::file_size(folder_ / "n.tov"), 12u);
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(content(), "0123456789ab");
}

TEST_F(LfoDeviceStack, BulkAccessWithoutNativeBufferingFlushesOneCacheEntryAtATime)
{
    mount(true, true);
    settings().setInt("StandardCache::CacheFlushSize", 64);
    settings().setBool("Tovra::NoNativeBuffering", true);
    const std::string bytes(300000, 'y');
    // Native buffering off: the file is not grown ahead either (the buffers
    // may still hold some of the bytes).
    EXPECT_LE(createWith(bytes, true), bytes.size());
    EXPECT_EQ(settings().getInt("StandardCache::CacheFlushSize", 0), 1);
    EXPECT_EQ(content(), bytes);

    // With native buffering the setting stays as it is.
    settings().setInt("StandardCache::CacheFlushSize", 64);
    settings().setBool("Tovra::NoNativeBuffering", false);
    fs::remove(folder_ / "n.tov");
    createWith(bytes, true);
    EXPECT_EQ(settings().getInt("StandardCache::CacheFlushSize", 0), 64);
    EXPECT_EQ(content(), bytes);
}

// A volume that prefers its cluster (an own engine's) is buffered in
// pieces of at least 1 MiB, aligned to the cluster; a larger preference is
// taken as it is, and a volume without one gets no buffer.
TEST_F(LfoDeviceStack, AVolumeWithAPreferredTransferIsBufferedInPiecesOfAtLeastOneMebibyte)
{
    std::string bytes(3000000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    for (const auto& [preferred, buffer] :
         {std::pair<std::uint64_t, const char*>{4096, "1048576"}, {0x200000, "2097152"}, {0, "0"}}) {
        SCOPED_TRACE(preferred);
        fs::remove(folder_ / "n.tov");
        mount(false, false, preferred);
        createAndExpectBuffer(bytes, buffer);
        LfoDeviceCommand device;
        ASSERT_TRUE(device.DoOpen("V:\\n.tov", kOpenRead, false));
        std::string back(bytes.size(), 'z');
        for (std::size_t at = 0; at < back.size(); at += 7000)
            ASSERT_EQ(device.Read(back.data() + at,
                                  static_cast<std::uint32_t>(std::min<std::size_t>(7000, back.size() - at))),
                      static_cast<std::int32_t>(std::min<std::size_t>(7000, back.size() - at)));
        EXPECT_TRUE(back == bytes);
        EXPECT_TRUE(device.Close());
    }
}

// -BUFFERSIZE (KiB, a negative count as 0) and -SLOWFILE (no buffering) set
// the buffer of the image file over what the volume prefers.
TEST_F(LfoDeviceStack, TheBufferSwitchesSetTheImageFilesBuffer)
{
    std::string bytes(300000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 % 251);
    for (const auto& [text, buffer] : {std::pair<const char*, const char*>{"-BUFFERSIZE=64", "65536"},
                                       {"-BUFFERSIZE=12k", "12288"},
                                       {"-buffersize=-5", "0"},
                                       {"-SLOWFILE", "0"}}) {
        SCOPED_TRACE(text);
        clearImageBufferSize();
        fs::remove(folder_ / "n.tov");
        mount(false, false, 0x200000);
        std::string switchText = text;
        ProcessSwitch(switchText.data(), 0, 20, OPTION_NONE);
        createAndExpectBuffer(bytes, buffer);
    }
}

// A read in bulk access without native buffering holds
// "Tovra::DoubleBufferSize" units of the cache controller's memory for its
// buffers until it closes; a write, a count of 0, "StandardCache::cacheAllDisks"
// off or a controller with too little left holds none.
TEST_F(LfoDeviceStack, ABulkReadWithoutNativeBufferingHoldsCacheMemoryForItsBuffers)
{
    mount(false, true);
    settings().setBool("Tovra::NoNativeBuffering", true);
    std::string bytes(700000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 13 % 253);
    createWith(bytes, true);
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    struct Case {
        const char* name;
        std::uint64_t memory;
        int count;
        bool cacheAll;
        std::uint64_t held;
    };
    constexpr std::uint64_t kUnit = Disk::CacheController::kReservationUnit;
    for (const Case& c : {Case{"default count", 8u << 20, 4, true, 4 * kUnit}, Case{"count 0", 8u << 20, 0, true, 0},
                          Case{"caches off", 8u << 20, 4, false, 0}, Case{"too little left", 3 * kUnit, 4, true, 0}}) {
        SCOPED_TRACE(c.name);
        auto* caches = new Disk::CacheController(manager, c.memory);
        ASSERT_TRUE(manager.addObject(caches, false));
        settings().setInt("Tovra::DoubleBufferSize", c.count);
        settings().setBool("StandardCache::cacheAllDisks", c.cacheAll);
        {
            LfoDeviceCommand device;
            ASSERT_TRUE(device.DoOpen("V:\\n.tov", kOpenRead, false));
            device.SetupForBulkAccess(false, 0);
            EXPECT_EQ(caches->getMemory() - caches->getAvailableMemory(), c.held);
            std::string back(bytes.size(), 'z');
            for (std::size_t at = 0; at < back.size(); at += 50000) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(50000, back.size() - at));
                ASSERT_EQ(device.Read(back.data() + at, n), static_cast<std::int32_t>(n));
            }
            EXPECT_TRUE(back == bytes);
            EXPECT_TRUE(device.Close());
            EXPECT_EQ(caches->getAvailableMemory(), caches->getMemory()) << "the close gives the memory back";
        }
        // A write keeps buffers of its own.
        createWith(bytes, true);
        EXPECT_EQ(caches->getAvailableMemory(), caches->getMemory());
        manager.removeObject(caches);
        delete caches;
    }
    settings().setInt("Tovra::DoubleBufferSize", 4);
    settings().setBool("StandardCache::cacheAllDisks", true);
}

} // namespace
} // namespace Tovra
