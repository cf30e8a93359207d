// Asynchronous disk writing for a restore's destination, on while the
// object lives (when the image and the two ends allow it). Its end always
// switches writing back to synchronous and waits for the write in flight.
#pragma once

#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Hal/AsyncDiskIo/TovraAsyncIoManager.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;
class deviceCommand;

class AsyncWriting {
public:
    AsyncWriting(ClonePoint& image, ClonePoint& destination);
    AsyncWriting(const AsyncWriting&) = delete;
    AsyncWriting& operator=(const AsyncWriting&) = delete;
    ~AsyncWriting();

    bool isOn() const noexcept { return manager_.isOn(); }
    // Synchronous again after the outstanding writes finished; raises when
    // one of them failed.
    void finish();

private:
    // A device as the asynchronous-writing decision asks it.
    class Device : public Hal::deviceCommand {
    public:
        explicit Device(Tovra::deviceCommand* device) : device_(device) {}
        int getDeviceType() const override;
        bool GetDriveInfo(const char* target, Hal::DriveInfo& info) override;
        int GetLocalDriveLetterIndex(const char* target) override;
        bool present() const noexcept { return device_ != nullptr; }

    private:
        Tovra::deviceCommand* device_;
    };

    // A clone point as the decision sees it: its disk number and device.
    class Point : public Hal::ClonePoint {
    public:
        explicit Point(Tovra::ClonePoint& point);
        const std::uint8_t* getDriveRecord() const override { return &drive_; }
        Hal::deviceCommand* getDevice() const override;

    private:
        std::uint8_t drive_;
        mutable Device device_;
    };

    Point image_;
    Point destination_;
    Hal::TovraAsyncIoManager manager_;
};

} // namespace Tovra
