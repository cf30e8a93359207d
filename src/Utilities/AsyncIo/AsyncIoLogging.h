// A pass-through AsyncIo that an issuer puts around another handle.
#pragma once

#include "Utilities/AsyncIo/AsyncIo.h"

namespace Tovra::Utilities {

class AsyncIoLogging : public AsyncIo {
public:
    // issuerName: a static text naming the issuer ("AspiAdapter").
    explicit AsyncIoLogging(const char* issuerName);
    ~AsyncIoLogging() override;

    // Moves the wrapper to another transfer.
    void attach(const std::shared_ptr<AsyncIo>& io);

    // Each forwards to the attached handle; call only after attach.
    bool isComplete() override;
    void wait(std::uint32_t milliseconds) override;
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override;
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override;
    void abort() override;

    const char* getIssuerName() const noexcept { return issuerName_; }

private:
    std::shared_ptr<AsyncIo> wrapped_;
    const char* issuerName_;
};

} // namespace Tovra::Utilities
