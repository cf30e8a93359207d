#include "Core/Exception.h"

#include "Core/Hex.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Platform/Library.h"

#include <cstring>
#include <ostream>

namespace Tovra::Core {

std::string SourceLocation::toString() const
{
    const char* name = file ? file : "";
    const char* slash = std::strrchr(name, '/');
    std::string text(slash ? slash : name);
    text += ':';
    text += std::to_string(line);
    return text;
}

// GeneralException

GeneralException::~GeneralException() = default;

std::ostream& GeneralException::describe(std::ostream& out) const
{
    out << "Generated at " << location_.toString() << "\n";
    return out;
}

GeneralException* GeneralException::clone() const
{
    return new GeneralException(location_);
}

// TracedException

TracedException::TracedException(const SourceLocation& location)
    : GeneralException(location),
      trace_(new TraceStack(*TraceStack::current())),
      processorStack_(captureProcessorTraceStack())
{
}

TracedException::TracedException(const SourceLocation& location, ProcessorTraceStack* processorStack)
    : GeneralException(location), processorStack_(processorStack)
{
    // The processor stack is adopted first so that it is freed if the trace
    // copy cannot be made.
    trace_ = CountedHandle<TraceStack>(new TraceStack(*TraceStack::current()));
}

TracedException::~TracedException() = default;
TracedException::TracedException(const TracedException&) = default;
TracedException& TracedException::operator=(const TracedException&) = default;

std::ostream& TracedException::describe(std::ostream& out) const
{
    GeneralException::describe(out);
    out << std::endl;
    if (trace_.get())
        trace_.get()->write(out);
    if (processorStack_.get())
        processorStack_.get()->write(out);
    return out;
}

GeneralException* TracedException::clone() const
{
    return new TracedException(*this);
}

// XRuntime

XRuntime::XRuntime(const SourceLocation& location, const std::shared_ptr<GenericError>& error)
    : TracedException(location), error_(error)
{
}

XRuntime::~XRuntime() = default;

std::ostream& XRuntime::describe(std::ostream& out) const
{
    return TracedException::describe(out);
}

GeneralException* XRuntime::clone() const
{
    return new XRuntime(*this);
}

// XRuntimeGeneric

XRuntimeGeneric::XRuntimeGeneric(const SourceLocation& location, const std::shared_ptr<GenericError>& error)
    : XRuntime(location, error)
{
}

XRuntimeGeneric::~XRuntimeGeneric() = default;

std::ostream& XRuntimeGeneric::describe(std::ostream& out) const
{
    out << "A runtime error occurred" << std::endl;
    writeGenericError(out, getError());
    out << std::endl;
    return TracedException::describe(out);
}

GeneralException* XRuntimeGeneric::clone() const
{
    return new XRuntimeGeneric(getLocation(), getError());
}

// GXError

GXError::GXError(const SourceLocation& location, const std::u16string& userMessage,
                 const std::shared_ptr<GenericError>& error)
    : XRuntime(location, error), userMessage_(userMessage)
{
}

GXError::~GXError() = default;

std::ostream& GXError::describe(std::ostream& out) const
{
    out << "user messgae is " << Tovra::ExtLib::ucs2ToUtf8(userMessage_) << "\n";
    writeGenericError(out, getError());
    out << "\n";
    return TracedException::describe(out);
}

GeneralException* GXError::clone() const
{
    return new GXError(getLocation(), userMessage_, getError());
}

// XSharedLibraryException

XSharedLibraryException::XSharedLibraryException(const SourceLocation& location, const std::string& libraryName,
                                                 const std::string& processName)
    : XRuntime(location, std::make_shared<ErrorString>("Shared library")),
      libraryName_(libraryName),
      processName_(processName)
{
}

XSharedLibraryException::~XSharedLibraryException() = default;

std::ostream& XSharedLibraryException::describe(std::ostream& out) const
{
    if (processName_.empty()) {
        out << "Shared library missing: " << libraryName_ << std::endl;
    } else {
        out << "Shared library: " << libraryName_ << std::endl;
        out << "Could not find process: " << processName_ << std::endl;
    }
    return out;
}

GeneralException* XSharedLibraryException::clone() const
{
    return new XSharedLibraryException(getLocation(), libraryName_, processName_);
}

// XMemoryException

XMemoryException::XMemoryException(const SourceLocation& location, const std::shared_ptr<GenericError>& error)
    : XRuntime(location, error)
{
}

XMemoryException::~XMemoryException() = default;

std::ostream& XMemoryException::describe(std::ostream& out) const
{
    out << "A memory allocation failed\n";
    return TracedException::describe(out);
}

GeneralException* XMemoryException::clone() const
{
    return new XRuntime(static_cast<const XRuntime&>(*this));
}

const char* XMemoryException::what() const noexcept
{
    return "bad allocation";
}

// XInternal and its kinds

XInternal::XInternal(const SourceLocation& location) : TracedException(location) {}

XInternal::~XInternal() = default;

std::ostream& XInternal::describe(std::ostream& out) const
{
    return TracedException::describe(out);
}

GeneralException* XInternal::clone() const
{
    return new XInternal(getLocation());
}

XTerminate::XTerminate(const SourceLocation& location) : XInternal(location) {}

XTerminate::~XTerminate() = default;

std::ostream& XTerminate::describe(std::ostream& out) const
{
    out << "Program was unexpectedly terminated\n";
    return TracedException::describe(out);
}

XBadException::XBadException(const SourceLocation& location) : XInternal(location) {}

XBadException::~XBadException() = default;

std::ostream& XBadException::describe(std::ostream& out) const
{
    out << "An unexpected exception was thrown\n";
    return TracedException::describe(out);
}

const char* XBadException::what() const noexcept
{
    return "bad exception";
}

// Payloads

GenericError::~GenericError() = default;

bool GenericError::accept(ErrorDispatcher& dispatcher) const
{
    return dispatcher.handleGenericError(*this);
}

ErrorString::~ErrorString() = default;

std::ostream& ErrorString::write(std::ostream& out) const
{
    out << text_ << "\n";
    return out;
}

ErrorWin32::~ErrorWin32() = default;

bool ErrorWin32::accept(ErrorDispatcher& dispatcher) const
{
    if (dispatcher.handleErrorWin32(*this))
        return true;
    return dispatcher.handleGenericError(*this);
}

std::ostream& ErrorWin32::write(std::ostream& out) const
{
    out << "Win32 error: (" << uintToHex(code_) << ")\n";
    // The system's text in US English, inserts left as they stand.
    char text[1024];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code_,
                                        0x0409, text, sizeof(text), nullptr);
    if (length != 0)
        out << "Message description : " << std::string(text, length) << "\n";
    return out;
}

ErrorNtStatus::~ErrorNtStatus() = default;

std::ostream& ErrorNtStatus::write(std::ostream& out) const
{
    out << "NtStatus error: (" << uintToHex(static_cast<std::uint32_t>(status_)) << ")\n";
    // The status's text from the system library's message table, unlabelled.
    if (HMODULE ntdll = LoadLibraryA("NTDLL.DLL")) {
        char text[1024];
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ntdll,
                                            static_cast<DWORD>(status_), 0x0409, text, sizeof text, nullptr);
        if (length != 0)
            out << std::string(text, length) << "\n";
        FreeLibrary(ntdll);
    }
    return out;
}

ErrorDispatcher::~ErrorDispatcher() = default;

bool ErrorDispatcher::handleErrorAspi(const Tovra::Disk::ErrorAspi&) { return false; }
bool ErrorDispatcher::handleSpareA(const GenericError&) { return false; }
bool ErrorDispatcher::handleSpareB(const GenericError&) { return false; }
bool ErrorDispatcher::handleErrorFilesystemError(const Tovra::Filesystem::ErrorFilesystemError&) { return false; }
bool ErrorDispatcher::handleErrorIdeController(const Tovra::Disk::ErrorIdeController&) { return false; }
bool ErrorDispatcher::handleErrorInt13(const Tovra::Disk::ErrorInt13&) { return false; }
bool ErrorDispatcher::handleErrorScsi(const Tovra::Disk::ErrorScsi&) { return false; }
bool ErrorDispatcher::handleErrorWin32(const ErrorWin32&) { return false; }

std::ostream& operator<<(std::ostream& out, const GeneralException& exception)
{
    return exception.describe(out);
}

std::ostream& operator<<(std::ostream& out, const GenericError& error)
{
    return error.write(out);
}

std::ostream& writeGenericError(std::ostream& out, const std::shared_ptr<GenericError>& error)
{
    if (error)
        error->write(out);
    return out;
}

} // namespace Tovra::Core
