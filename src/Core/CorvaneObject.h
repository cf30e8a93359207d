// Base class of every engine service registered with the service manager.
#pragma once

#include <iosfwd>

namespace Corvane {

class CorvaneObject {
public:
    CorvaneObject() = default;
    CorvaneObject(const CorvaneObject&) = delete;
    CorvaneObject& operator=(const CorvaneObject&) = delete;

    virtual ~CorvaneObject();

    // Registration name: the unqualified class name, or the name of the
    // interface an implementation class stands for ("DiskManager" for
    // DiskManagerNt). Must stay valid while the service lives.
    virtual const char* getName() const = 0;

    // Called by the manager right before it deletes the service at an
    // orderly shutdown. Does nothing by default.
    virtual void onShutdown();

    // Writes a readable description of the service's state. Writes nothing
    // by default.
    virtual std::ostream& diagnostic(std::ostream& out);
};

} // namespace Corvane
