// Shared helpers of the filesystem tests.
#pragma once

#include "Core/AbortServer.h"
#include "Core/Assert.h"

#include <sstream>
#include <string>

namespace FilesystemTest {

// Records the expression of a failed assertion and lets it be raised.
class RecordingAbortServer : public Tovra::Core::AbortServer {
public:
    RecordingAbortServer() : previous_(Tovra::Core::setAbortServer(this)) {}
    ~RecordingAbortServer() override { Tovra::Core::setAbortServer(previous_); }

    bool abortGeneralException(const Tovra::Core::GeneralException& e, bool) override
    {
        if (const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e)) {
            expression = failure->getExpression();
            location = failure->getLocation().file;
            line = failure->getLocation().line;
        }
        return false;
    }
    std::ostream& getOutputStream() override { return out; }

    std::string expression;
    std::string location;
    int line = 0;
    std::ostringstream out;

private:
    Tovra::Core::AbortServer* previous_;
};

} // namespace FilesystemTest
