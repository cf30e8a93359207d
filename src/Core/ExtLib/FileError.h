// Exceptions of failed file operations, which carry the file's name, and the
// service that keeps the process's global locale alive.
#pragma once

#include "Core/Exception.h"
#include "Core/CorvaneObject.h"

#include <locale>
#include <string>

namespace Tovra::ExtLib {

class XFileError : public Tovra::Core::XRuntime {
public:
    XFileError(const Tovra::Core::SourceLocation& where, const std::u16string& fileName,
               const std::shared_ptr<Tovra::Core::GenericError>& payload);
    XFileError(const XFileError&) = default;
    ~XFileError() override;

    Tovra::Core::GeneralException* clone() const override;

    std::u16string getFileName() const { return fileName_; }

private:
    std::u16string fileName_;
};

// Reading, writing, seeking or sizing an open file failed.
class XFileIoError : public XFileError {
public:
    using XFileError::XFileError;
    XFileIoError(const XFileIoError&) = default;
    ~XFileIoError() override;

    // "File IO error on file <name>\n", the payload's text, "\n", the traced
    // description.
    std::ostream& describe(std::ostream& out) const override;
    Tovra::Core::GeneralException* clone() const override;
};

// A file could not be opened.
class XFileOpenError : public XFileError {
public:
    using XFileError::XFileError;
    XFileOpenError(const XFileOpenError&) = default;
    ~XFileOpenError() override;

    // "Failed to open <name>\n", the payload's text, "\n", the traced
    // description.
    std::ostream& describe(std::ostream& out) const override;
    Tovra::Core::GeneralException* clone() const override;
};

// Lower-cases the name and removes the "user:password@" part of an http or
// https URL.
void hideUrlCredentials(std::u16string& name);

// Holds a copy of the process's global locale, as it was at construction, for
// the lifetime of the services.
class GlobalLocaleSetup : public Corvane::CorvaneObject {
public:
    GlobalLocaleSetup();
    ~GlobalLocaleSetup() override;

    // "GlobalLocaleSetup"
    const char* getName() const override;

    const std::locale& getLocale() const noexcept { return locale_; }

private:
    std::locale locale_;
};

} // namespace Tovra::ExtLib
