// AsyncIo of a transfer that had finished when it was issued.
#pragma once

#include "Utilities/AsyncIo/AsyncIo.h"

namespace Tovra::Utilities {

class AsyncIoComplete : public AsyncIo {
public:
    AsyncIoComplete();
    ~AsyncIoComplete() override;

    // The last call wins.
    void setResult(const std::shared_ptr<Core::GenericError>& error, std::uint64_t count);

    bool isComplete() override;
    void wait(std::uint32_t milliseconds) override;
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override;
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override;
    void abort() override;

private:
    std::shared_ptr<Core::GenericError> error_;
    std::uint64_t count_ = 0;
};

} // namespace Tovra::Utilities
