// What the image-file device does with the file-access layer's errors: an
// HTTP error goes on to the caller, any other becomes the call's failure
// value; both are kept as the last image-file error.
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "Filesystem/Http/HttpError.h"

#include "ComplexStream/HostLfo.h"
#include "format/ImageLayout/ImageFileFixture.h"
#include "targets/TargetDevice/LfoDevice/RouteToVolume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace Tovra {
namespace {

namespace fs = std::filesystem;

// What the volume raises while failure is set.
struct Failure {
    // Null means no failure, and the volume and its streams then work normally.
    std::shared_ptr<Core::GenericError> payload;
};

// Throws the payload pointer itself, not a copy, so a test can check that the very same error
// object comes out of the device.
[[noreturn]] void raise(const Failure& failure)
{
    throw Core::XRuntime(TOVRA_HERE, failure.payload);
}

// A host file stream that looks at the shared failure on each read, seek and length query. A
// stream opened while all was well can therefore start failing later.
class FailingStream : public Testing::HostStream {
public:
    FailingStream(int fd, std::shared_ptr<Testing::HostVolumeState> state, std::shared_ptr<Failure> failure)
        : HostStream(fd, std::move(state)), failure_(std::move(failure))
    {
    }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        if (failure_->payload)
            raise(*failure_);
        return HostStream::read(buffer, count);
    }
    void setPos(std::int64_t position) override
    {
        if (failure_->payload)
            raise(*failure_);
        HostStream::setPos(position);
    }
    std::int64_t getLength() override
    {
        if (failure_->payload)
            raise(*failure_);
        return HostStream::getLength();
    }

private:
    std::shared_ptr<Failure> failure_;
};

// Hands its own failure object to each stream it opens, so setting one payload makes the volume
// and its open streams fail together.
class FailingVolume : public Testing::HostVolume {
public:
    // The base gets a copy of state because bases are initialised before members; moving it there
    // would leave state_ null for openFile.
    FailingVolume(std::shared_ptr<Testing::HostVolumeState> state, std::shared_ptr<Failure> failure)
        : HostVolume(state), state_(std::move(state)), failure_(std::move(failure))
    {
    }
    Filesystem::LfoStreamRef openFile(const Filesystem::PathComponents& path, int mode, const Filesystem::StreamId&,
                                      int, std::uint64_t) override
    {
        if (failure_->payload)
            raise(*failure_);
        // Any mode but the read-only one opens for reading and writing and creates a missing file.
        const int fd =
            ::open(hostPath(path).c_str(), mode == Filesystem::lfoReadOpenExisting ? O_RDONLY : O_RDWR | O_CREAT, 0644);
        // A real open error is raised as a plain error string, so the device sees it as a non-HTTP
        // error even with no failure set.
        if (fd < 0)
            raise(Failure{std::make_shared<Core::ErrorString>("open failed")});
        return std::make_shared<FailingStream>(fd, state_, failure_);
    }
    Filesystem::LfoDirectoryEntryRef createDirectory(const Filesystem::PathComponents&, std::uint32_t) override
    {
        if (failure_->payload)
            raise(*failure_);
        // Without a failure the call returns an empty entry and makes no directory on the host.
        return {};
    }
    void flush() override
    {
        if (failure_->payload)
            raise(*failure_);
    }

private:
    std::shared_ptr<Testing::HostVolumeState> state_;
    std::shared_ptr<Failure> failure_;
};

class LfoDeviceErrors : public Testing::ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        folder_ = fs::temp_directory_path() / ("tovra-lfoerrors-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "a.tov") << "0123456789";
        auto state = std::make_shared<Testing::HostVolumeState>();
        state->root = folder_;
        state->async = false;
        volume_ = std::make_shared<FailingVolume>(state, failure_);
        saved_ = Testing::routeToVolume(volume_);
        clearImageBufferSize();
    }
    void TearDown() override
    {
        // Cleared first, since an assertion that ended a test early may have left a failure set,
        // and the rest of the teardown must not run into it.
        failure_->payload.reset();
        lfoPathResolver() = saved_;
        volume_.reset();
        fs::remove_all(folder_);
        ImageFileFixture::TearDown();
    }

    fs::path folder_;
    // Created with the fixture, before SetUp passes it to the volume. Tests change only the
    // payload inside; a new Failure object here would not be seen by the volume.
    std::shared_ptr<Failure> failure_ = std::make_shared<Failure>();
    Filesystem::LfoFilesystemRef volume_;
    LfoPathResolver saved_;
};

TEST_F(LfoDeviceErrors, AnHttpErrorGoesOnAndAnyOtherIsTheFailureValue)
{
    struct Operation {
        const char* name;
        // The result as a number; only reached when nothing was raised.
        std::function<std::int64_t(LfoDeviceCommand&)> run;
        // What run must return for an error that is not an HTTP error.
        std::int64_t failed;
    };
    char buffer[4] = {};
    // On the ten-byte file the two seeks would otherwise give 5 and 8 and Filelength 10, so the
    // failure values can't be mistaken for a success.
    const Operation operations[] = {
        {"DoOpen", [](LfoDeviceCommand& d) { return std::int64_t{d.DoOpen("V:\\a.tov", kOpenRead, false)}; }, 0},
        {"Read", [&](LfoDeviceCommand& d) { return std::int64_t{d.Read(buffer, sizeof buffer)}; }, 0},
        {"Lseek from the start", [](LfoDeviceCommand& d) { return d.Lseek(5, 0); }, 0},
        {"Lseek from the end", [](LfoDeviceCommand& d) { return d.Lseek(-2, 2); }, 0},
        {"Filelength", [](LfoDeviceCommand& d) { return d.Filelength(); }, -1},
        {"MakeDirectory", [](LfoDeviceCommand& d) { return std::int64_t{d.MakeDirectory("new")}; }, 0},
        {"Close", [](LfoDeviceCommand& d) { return std::int64_t{d.Close()}; }, 0},
    };
    for (const bool http : {true, false}) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + (http ? ": HTTP error" : ": other error"));
            LfoDeviceCommand device;
            // Opened before the failure is set, so that the operation under test is the first to
            // meet it. The DoOpen entry thus opens a second time on the same device.
            ASSERT_TRUE(device.DoOpen("V:\\a.tov", kOpenRead, false));
            std::shared_ptr<Core::GenericError> payload;
            if (http)
                payload = std::make_shared<Filesystem::HttpError>(404);
            else
                payload = std::make_shared<Core::ErrorString>("disk on fire");
            failure_->payload = payload;
            if (http) {
                try {
                    operation.run(device);
                    ADD_FAILURE() << "nothing was raised";
                } catch (const Core::XRuntime& e) {
                    // Compares pointers: the error must arrive as the same object, not as an equal
                    // one.
                    EXPECT_EQ(e.getError(), payload);
                }
            } else {
                // 99 is no operation's failure value, so a call that threw before giving a result
                // can't pass the check below.
                std::int64_t result = 99;
                EXPECT_NO_THROW(result = operation.run(device));
                EXPECT_EQ(result, operation.failed);
            }
            // Holds for both kinds of error, whether it was thrown on or turned into a return
            // value.
            EXPECT_EQ(device.GetLastError(), payload);
            // Must come before the device goes out of scope at the end of this pass, or its
            // cleanup would meet the failure too.
            failure_->payload.reset();
        }
    }
}

TEST_F(LfoDeviceErrors, TheVolumeIsLetGoWhenItsCloseRaises)
{
    // Held by pointer so that the test can destroy the device at a chosen moment and watch that
    // step.
    auto device = std::make_unique<LfoDeviceCommand>();
    ASSERT_TRUE(device->DoOpen("V:\\a.tov", kOpenRead, false));
    failure_->payload = std::make_shared<Filesystem::HttpError>(500);
    EXPECT_THROW(device->CleanUp(), Core::XRuntime);
    failure_->payload.reset();
    // The fixture's own reference is the only one that may remain; a stream or volume kept after
    // the failed cleanup would raise the count.
    EXPECT_EQ(volume_.use_count(), 1) << "the device still holds the volume";
    // Nothing is left to fail when the device goes.
    failure_->payload = std::make_shared<Filesystem::HttpError>(500);
    // With the failure set again, a destructor that still had something to close would raise, and
    // an exception leaving a destructor normally ends the program.
    EXPECT_NO_THROW(device.reset());
}

} // namespace
} // namespace Tovra
