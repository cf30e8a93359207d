// Sorts the payload of a failed drive transfer: a defect of the medium, or a
// failure of the way the drive is reached.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <memory>

namespace Tovra::Disk {

enum DiskErrorClass : std::int32_t {
    noError = 0,
    mediumError = 1,
    accessError = 2,
    sectorNotFound = 3,
    otherError = 4,
};

class DiskErrorClassifier : public Core::ErrorDispatcher {
public:
    DiskErrorClassifier() = default;
    ~DiskErrorClassifier() override;

    DiskErrorClass classify(const std::shared_ptr<Core::GenericError>& error);
    DiskErrorClass getErrorClass() const noexcept { return mErrorClass; }

    bool handleGenericError(const Core::GenericError& error) override;
    bool handleErrorIdeController(const ErrorIdeController& error) override;
    bool handleErrorInt13(const ErrorInt13& error) override;
    bool handleErrorScsi(const ErrorScsi& error) override;
    bool handleErrorWin32(const Core::ErrorWin32& error) override;

private:
    DiskErrorClass mErrorClass = otherError;
};

} // namespace Tovra::Disk
