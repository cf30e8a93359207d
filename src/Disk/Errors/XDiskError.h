// The disk layer's exception.
#pragma once

#include "Core/Exception.h"
#include "Core/ProcessorTraceStack.h"
#include "Core/Trace.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace Tovra::Disk {

// Thrown by value by every failing block device, drive and back-end; carries
// the failure's payload.
class XDiskError : public Core::XRuntime {
public:
    XDiskError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error);
    XDiskError(const XDiskError&) = default;
    ~XDiskError() override;

    // "A disk error occurred\n", the place and "\n" when known, the payload's
    // text, then the traced description.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    // Where the error happened ("Sector 2048 could not be read"), empty
    // when not known; a layer that knows it adds it to the error it lets
    // through, once.
    const std::string& getPlace() const noexcept { return place_; }
    void addPlace(std::string place)
    {
        if (place_.empty() && !placedInText_)
            place_ = std::move(place);
    }
    // The payload's text names the place already: none is added.
    void markPlacedInText() noexcept { placedInText_ = true; }
    // The drive ("Disk 1") and sectors of a failed read, once; empty name
    // when not known.
    void addReadDevice(std::string deviceName, std::uint64_t start, std::uint64_t count)
    {
        if (readDevice_.empty()) {
            readDevice_ = std::move(deviceName);
            readStart_ = start;
            readCount_ = count;
        }
    }
    const std::string& readDevice() const noexcept { return readDevice_; }
    std::uint64_t readStart() const noexcept { return readStart_; }
    std::uint64_t readCount() const noexcept { return readCount_; }

private:
    std::string place_;
    bool placedInText_ = false;
    std::string readDevice_;
    std::uint64_t readStart_ = 0;
    std::uint64_t readCount_ = 0;
};

// A failed write of a device's sectors: the device's own payload, with the
// device's name and the sectors that were not written.
class XDiskWriteError : public XDiskError {
public:
    XDiskWriteError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                    std::string deviceName, std::uint64_t start, std::uint64_t count);
    XDiskWriteError(const XDiskWriteError&) = default;
    ~XDiskWriteError() override;

    const std::string& deviceName() const noexcept { return deviceName_; }
    std::uint64_t start() const noexcept { return start_; }
    std::uint64_t count() const noexcept { return count_; }

    // As XDiskError, the sectors named before the payload's text.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

private:
    std::string deviceName_;
    std::uint64_t start_;
    std::uint64_t count_;
};

// The last failed write raised keeps its device and sectors: an error that
// carries its payload on (a filesystem's own error over the disk error)
// finds them again here. Null when payload is none of it.
void keepRaisedWriteError(const XDiskWriteError& error);
std::unique_ptr<XDiskWriteError> raisedWriteErrorWith(const Core::GenericError* payload);

// Raises XDiskError when blocks start to start + count do not lie within
// the first `blocks` blocks.
void checkBlockRange(std::uint64_t blocks, std::uint64_t start, std::uint64_t count);

} // namespace Tovra::Disk
