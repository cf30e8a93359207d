// Lets a failed assertion be raised as XAssert while it lives, and keeps
// the expression.
#pragma once

#include "Core/AbortServer.h"
#include "Core/Assert.h"

#include <sstream>
#include <string>

namespace ModelsTest {

class AssertCatcher : public Tovra::Core::AbortServer {
public:
    AssertCatcher() : previous_(Tovra::Core::setAbortServer(this)) {}
    ~AssertCatcher() override { Tovra::Core::setAbortServer(previous_); }

    bool abortGeneralException(const Tovra::Core::GeneralException& e, bool) override
    {
        if (const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e))
            expression = failure->getExpression();
        return false;
    }
    std::ostream& getOutputStream() override { return out; }

    std::string expression;
    std::ostringstream out;

private:
    Tovra::Core::AbortServer* previous_;
};

} // namespace ModelsTest
