// The NTFS engine's failures: data that breaks the format, a full volume,
// and a step the caller is not prepared to see fail.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <iosfwd>

namespace Tovra::Filesystem {

class XNTFSBadDataError : public Core::XRuntime {
public:
    explicit XNTFSBadDataError(const Core::SourceLocation& location);
    XNTFSBadDataError(const XNTFSBadDataError&) = default;
    ~XNTFSBadDataError() override;

    // "Bad NTFS data encountered\n", then the location and the traces.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;
};

class XNTFSDiskFull : public Core::XRuntime {
public:
    XNTFSDiskFull(const Core::SourceLocation& location, std::uint64_t bytesWritten);
    XNTFSDiskFull(const XNTFSDiskFull&) = default;
    ~XNTFSDiskFull() override;

    // "NTFS disk is full\n", then the location and the traces.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    // Bytes of the failed write stored before the space ran out.
    std::uint64_t getBytesWritten() const noexcept { return bytesWritten_; }

private:
    std::uint64_t bytesWritten_;
};

class XNTFSUnexpectedError : public Core::XRuntime {
public:
    explicit XNTFSUnexpectedError(const Core::SourceLocation& location);
    XNTFSUnexpectedError(const XNTFSUnexpectedError&) = default;
    ~XNTFSUnexpectedError() override;

    // "Unexpected NTFS error encountered\n", then the location and the traces.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;
};

[[noreturn]] void throwNTFSBadDataError(const char* file, int line);
[[noreturn]] void throwNTFSDiskFull(const char* file, int line, std::uint64_t bytesWritten);
[[noreturn]] void throwNTFSUnexpectedError(const char* file, int line);

} // namespace Tovra::Filesystem
