// Lets a failed assertion throw its XAssert in a test instead of ending the
// run, and keeps the expression text.
#pragma once

#include "Core/AbortServer.h"
#include "Core/Assert.h"

#include <sstream>
#include <string>

namespace Tovra::Disk {

class AssertCapture : public Core::AbortServer {
public:
    AssertCapture() : mPrevious(Core::setAbortServer(this)) {}
    ~AssertCapture() override { Core::setAbortServer(mPrevious); }
    AssertCapture(const AssertCapture&) = delete;
    AssertCapture& operator=(const AssertCapture&) = delete;

    bool abortGeneralException(const Core::GeneralException& e, bool) override
    {
        if (const auto* failure = dynamic_cast<const Core::XAssert*>(&e)) {
            expression = failure->getExpression();
        }
        return false;
    }
    std::ostream& getOutputStream() override { return mOut; }

    std::string expression;

private:
    Core::AbortServer* mPrevious;
    std::ostringstream mOut;
};

} // namespace Tovra::Disk
