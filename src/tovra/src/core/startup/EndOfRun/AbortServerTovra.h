// The program's abort server: the exception aborts become internal errors
// of the imaging engine, thrown from the point of failure; a fault takes the
// emergency path.
#pragma once

#include "Core/AbortServer.h"

namespace Tovra {

class AbortServerTovra : public Core::AbortServer {
public:
    AbortServerTovra();
    ~AbortServerTovra() override;

    // Each raises a GError of type 1 (or ends the process): none returns.
    bool abortGeneralException(const Core::GeneralException& e, bool critical) override;
    bool abortStdException(const std::exception& e, bool critical) override;
    bool abortUnknown(bool critical) override;
    void abortFault(const Core::GeneralException& e) override;
    // The standard output.
    std::ostream& getOutputStream() override;
};

// The process-wide instance, created and installed as the core's abort
// server on the first call; never deleted.
AbortServerTovra* getAbortServerTovra();

} // namespace Tovra
