// The exception tree and the error payloads.
#pragma once

#include "Core/ProcessorTraceStack.h"

#include <cstdint>
#include <exception>
#include <iosfwd>
#include <memory>
#include <new>
#include <string>

namespace Tovra::Disk {
class ErrorAspi;
class ErrorIdeController;
class ErrorInt13;
class ErrorScsi;
} // namespace Tovra::Disk

namespace Tovra::Filesystem {
class ErrorFilesystemError;
}

namespace Tovra::Core {

class TraceStack;

// Raise position: file name as the compiler gives it (a literal) and line.
struct SourceLocation {
    const char* file;
    int line;

    SourceLocation(const char* fileName, int lineNumber) noexcept : file(fileName), line(lineNumber) {}
    // The file name from its last "/" on, ":" and the line.
    std::string toString() const;
};

#define TOVRA_HERE ::Tovra::Core::SourceLocation(__FILE__, __LINE__)

// Shared ownership with a separately allocated, plain (not atomic) use count.
// Not thread-safe: one thread at a time.
template <typename T>
class CountedHandle {
public:
    CountedHandle() noexcept = default;
    explicit CountedHandle(T* object) : object_(object)
    {
        if (object_) {
            try {
                count_ = new std::int32_t(1);
            } catch (...) {
                delete object_;
                throw;
            }
        }
    }
    CountedHandle(const CountedHandle& other) noexcept : object_(other.object_), count_(other.count_)
    {
        if (count_)
            ++*count_;
    }
    CountedHandle& operator=(const CountedHandle& other) noexcept
    {
        if (this != &other) {
            CountedHandle copy(other);
            swap(copy);
        }
        return *this;
    }
    ~CountedHandle() { release(); }

    T* get() const noexcept { return object_; }
    std::int32_t useCount() const noexcept { return count_ ? *count_ : 0; }
    void swap(CountedHandle& other) noexcept
    {
        std::swap(object_, other.object_);
        std::swap(count_, other.count_);
    }

private:
    void release() noexcept
    {
        if (count_ && --*count_ == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    T* object_ = nullptr;
    std::int32_t* count_ = nullptr;
};

class GeneralException {
public:
    explicit GeneralException(const SourceLocation& location) noexcept : location_(location) {}
    GeneralException(const GeneralException&) = default;
    GeneralException& operator=(const GeneralException&) = default;
    virtual ~GeneralException();

    // "Generated at <location>\n"
    virtual std::ostream& describe(std::ostream& out) const;
    // A new heap copy; the caller owns it.
    virtual GeneralException* clone() const;

    const SourceLocation& getLocation() const noexcept { return location_; }

private:
    SourceLocation location_;
};

// Adds copies of the constructing thread's call-scope trace and of the
// machine call stack, both taken when the exception is constructed.
class TracedException : public GeneralException {
public:
    explicit TracedException(const SourceLocation& location);
    // Adopts the given processor stack (null allowed).
    TracedException(const SourceLocation& location, ProcessorTraceStack* processorStack);
    // Out of line: the trace stack is complete only there.
    TracedException(const TracedException&);
    TracedException& operator=(const TracedException&);
    ~TracedException() override;

    std::ostream& describe(std::ostream& out) const override;
    GeneralException* clone() const override;

    const TraceStack* getTraceStack() const noexcept { return trace_.get(); }
    const ProcessorTraceStack* getProcessorTraceStack() const noexcept { return processorStack_.get(); }

private:
    CountedHandle<TraceStack> trace_;
    CountedHandle<ProcessorTraceStack> processorStack_;
};

class GenericError;

// A run-time failure with its payload (may be empty).
class XRuntime : public TracedException {
public:
    XRuntime(const SourceLocation& location, const std::shared_ptr<GenericError>& error);
    XRuntime(const XRuntime&) = default;
    XRuntime& operator=(const XRuntime&) = default;
    ~XRuntime() override;

    std::ostream& describe(std::ostream& out) const override;
    GeneralException* clone() const override;

    const std::shared_ptr<GenericError>& getError() const noexcept { return error_; }

private:
    std::shared_ptr<GenericError> error_;
};

// The general-purpose run-time exception; raise sites give an ErrorString.
class XRuntimeGeneric : public XRuntime {
public:
    XRuntimeGeneric(const SourceLocation& location, const std::shared_ptr<GenericError>& error);
    XRuntimeGeneric(const XRuntimeGeneric&) = default;
    ~XRuntimeGeneric() override;

    std::ostream& describe(std::ostream& out) const override;
    GeneralException* clone() const override;
};

// A run-time error with a message for the user (UCS-2).
class GXError : public XRuntime {
public:
    GXError(const SourceLocation& location, const std::u16string& userMessage,
            const std::shared_ptr<GenericError>& error);
    GXError(const GXError&) = default;
    ~GXError() override;

    std::ostream& describe(std::ostream& out) const override;
    GeneralException* clone() const override;

    const std::u16string& getUserMessage() const noexcept { return userMessage_; }

private:
    std::u16string userMessage_;
};

// A library bound at first use could not be loaded (empty process name) or
// lacks an entry point (process name: the entry's name or ordinal).
class XSharedLibraryException : public XRuntime {
public:
    XSharedLibraryException(const SourceLocation& location, const std::string& libraryName,
                            const std::string& processName);
    XSharedLibraryException(const XSharedLibraryException&) = default;
    ~XSharedLibraryException() override;

    std::ostream& describe(std::ostream& out) const override;
    GeneralException* clone() const override;

    std::string getLibraryName() const { return libraryName_; }
    std::string getProcessName() const { return processName_; }

private:
    std::string libraryName_;
    std::string processName_;
};

class XMemoryException : public XRuntime, public std::bad_alloc {
public:
    XMemoryException(const SourceLocation& location, const std::shared_ptr<GenericError>& error);
    XMemoryException(const XMemoryException&) = default;
    ~XMemoryException() override;

    std::ostream& describe(std::ostream& out) const override;
    // Copies only the XRuntime part.
    GeneralException* clone() const override;
    const char* what() const noexcept override;
};

class XInternal : public TracedException {
public:
    explicit XInternal(const SourceLocation& location);
    XInternal(const XInternal&) = default;
    ~XInternal() override;

    std::ostream& describe(std::ostream& out) const override;
    // A new XInternal from the same location (fresh snapshots).
    GeneralException* clone() const override;
};

class XTerminate : public XInternal {
public:
    explicit XTerminate(const SourceLocation& location);
    XTerminate(const XTerminate&) = default;
    ~XTerminate() override;

    std::ostream& describe(std::ostream& out) const override;
};

class XBadException : public XInternal, public std::bad_exception {
public:
    explicit XBadException(const SourceLocation& location);
    XBadException(const XBadException&) = default;
    ~XBadException() override;

    std::ostream& describe(std::ostream& out) const override;
    const char* what() const noexcept override;
};

class ErrorDispatcher;

// An error payload: what went wrong in a component's own terms.
class GenericError {
public:
    GenericError() = default;
    GenericError(const GenericError&) = default;
    GenericError& operator=(const GenericError&) = default;
    virtual ~GenericError();

    // Routes the payload to the dispatcher; the base calls handleGenericError.
    virtual bool accept(ErrorDispatcher& dispatcher) const;
    virtual std::ostream& write(std::ostream& out) const = 0;
};

class ErrorString : public GenericError {
public:
    explicit ErrorString(const std::string& text) : text_(text) {}
    ~ErrorString() override;

    // The text and "\n".
    std::ostream& write(std::ostream& out) const override;

    const std::string& getText() const noexcept { return text_; }

private:
    std::string text_;
};

// The code of a failed Windows call, as GetLastError gave it.
class ErrorWin32 : public GenericError {
public:
    explicit ErrorWin32(std::uint32_t code) noexcept : code_(code) {}
    ~ErrorWin32() override;

    bool accept(ErrorDispatcher& dispatcher) const override;
    // "Win32 error: (0x<8 digits>)\n", then the system's text where one exists.
    std::ostream& write(std::ostream& out) const override;

    std::uint32_t getErrorCode() const noexcept { return code_; }

private:
    std::uint32_t code_;
};

// The status of a failed native NT call.
class ErrorNtStatus : public GenericError {
public:
    explicit ErrorNtStatus(std::int32_t status) noexcept : status_(status) {}
    ~ErrorNtStatus() override;

    // "NtStatus error: (0x<8 digits>)\n", then the system's text where one exists.
    std::ostream& write(std::ostream& out) const override;

    std::int32_t getStatus() const noexcept { return status_; }

private:
    std::int32_t status_;
};

// Visitor over the payload classes; each handler answers true when it
// handled the payload. All but the generic handler decline in this base.
class ErrorDispatcher {
public:
    virtual ~ErrorDispatcher();

    virtual bool handleGenericError(const GenericError& error) = 0;
    virtual bool handleErrorAspi(const Tovra::Disk::ErrorAspi& error);
    virtual bool handleSpareA(const GenericError& error);
    virtual bool handleSpareB(const GenericError& error);
    virtual bool handleErrorFilesystemError(const Tovra::Filesystem::ErrorFilesystemError& error);
    virtual bool handleErrorIdeController(const Tovra::Disk::ErrorIdeController& error);
    virtual bool handleErrorInt13(const Tovra::Disk::ErrorInt13& error);
    virtual bool handleErrorScsi(const Tovra::Disk::ErrorScsi& error);
    virtual bool handleErrorWin32(const ErrorWin32& error);
};

std::ostream& operator<<(std::ostream& out, const GeneralException& exception);
std::ostream& operator<<(std::ostream& out, const GenericError& error);
// Writes the payload's text; nothing for an empty pointer.
std::ostream& writeGenericError(std::ostream& out, const std::shared_ptr<GenericError>& error);

} // namespace Tovra::Core

namespace Tovra::Win32 {
using Tovra::Core::ErrorNtStatus;
using Tovra::Core::ErrorWin32;
} // namespace Tovra::Win32
