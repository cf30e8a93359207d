// Process-wide handlers of the language runtime's failure situations:
// allocation failure, terminate and unexpected exception.
#pragma once

#include <exception>
#include <memory>
#include <new>

namespace Tovra::Core {

class GenericError;

class NewHandler {
public:
    virtual ~NewHandler();
    // Deletes the installed handler object, if any; registered with the
    // exit manager.
    static void destroy();
};

// Every failing allocation throws an XMemoryException ("Out of memory").
class NewHandlerThrow : public NewHandler {
public:
    NewHandlerThrow();
    ~NewHandlerThrow() override;
    static void handler();

private:
    std::new_handler previous_;
};

class TerminateHandler {
public:
    virtual ~TerminateHandler();
    static void destroy();
};

// Hands an XTerminate to the program's abort server and ends the process
// through the emergency path; never throws, never returns.
class TerminateHandlerAbort : public TerminateHandler {
public:
    TerminateHandlerAbort();
    ~TerminateHandlerAbort() override;
    [[noreturn]] static void ourHandler() noexcept;

private:
    std::terminate_handler previous_;
};

class UnexpectedHandler {
public:
    virtual ~UnexpectedHandler();
    static void destroy();
};

// Hands an XBadException to the program's abort server and ends the process
// through the emergency path; never throws, never returns.
class UnexpectedHandlerThrowBad : public UnexpectedHandler {
public:
    using Function = void (*)();
    UnexpectedHandlerThrowBad();
    ~UnexpectedHandlerThrowBad() override;
    [[noreturn]] static void ourHandler() noexcept;

private:
    Function previous_;
};

// Each creates its handler object once; a second call does nothing.
NewHandler* installNewHandler();
void installTerminateHandler();
void installUnexpectedHandler();

// The "Out of memory" payload, made before the first allocation failure;
// empty while no out-of-memory handler is installed.
const std::shared_ptr<GenericError>& outOfMemoryPayload() noexcept;

} // namespace Tovra::Core
