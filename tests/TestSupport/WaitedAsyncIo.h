// A transfer started without waiting that runs when it is first waited for:
// finish moves the bytes and gives how many, or an error.
#pragma once

#include "Core/Exception.h"
#include "Utilities/AsyncIo/AsyncIo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace Tovra::Testing {

class WaitedAsyncIo : public Utilities::AsyncIo {
public:
    using Finish = std::function<std::shared_ptr<Core::GenericError>(std::uint64_t& moved)>;
    explicit WaitedAsyncIo(Finish finish) : finish_(std::move(finish)) {}

    bool isComplete() override { return done_; }
    void wait(std::uint32_t) override { finish(); }
    std::shared_ptr<Core::GenericError> waitForResult(std::uint64_t* count) override
    {
        finish();
        return getResult(count);
    }
    std::shared_ptr<Core::GenericError> getResult(std::uint64_t* count) override
    {
        if (count != nullptr)
            *count = moved_;
        return error_;
    }
    void abort() override {}

private:
    void finish()
    {
        if (done_)
            return;
        done_ = true;
        error_ = finish_(moved_);
    }

    Finish finish_;
    bool done_ = false;
    std::uint64_t moved_ = 0;
    std::shared_ptr<Core::GenericError> error_;
};

} // namespace Tovra::Testing
