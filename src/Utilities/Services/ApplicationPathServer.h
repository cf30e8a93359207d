// Where the program was started from, and the resolution of the names of
// files it reads (as given, else inside the program's directory).
#pragma once

#include "Core/CorvaneObject.h"

#include <memory>
#include <string>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Utilities {

class StringConverter;

class ApplicationPathServer : public Corvane::CorvaneObject {
public:
    // Takes a converter for the system OEM code page; a configured OEM code
    // page the system does not have throws XDisplayableError.
    explicit ApplicationPathServer(Corvane::CorvaneMgr& manager);
    ~ApplicationPathServer() override;

    // "ApplicationPathServer"
    const char* getName() const override;

    // From the program's arguments (in the console's code page): argv[0]
    // gives the drive ("C:\"), the directory (with its separator) and the
    // file name; all arguments joined by blanks give the command line.
    void doSetApplicationPath(int argc, const char* const* argv);
    // The name when such a file opens for reading, else the directory
    // followed by the name when that opens, else the name.
    std::u16string doGetFilePath(const std::u16string& name);
    // The same for a UTF-8 name; the result is in the OEM code page.
    std::string doGetFilePath(const std::string& name);

    const std::u16string& drive() const { return drive_; }
    const std::u16string& directory() const { return directory_; }
    const std::u16string& fileName() const { return fileName_; }
    const std::u16string& commandLine() const { return commandLine_; }

    // The same operations on the registered service (an assertion failure
    // when there is none).
    static std::string getFilePath(const std::string& name);
    static std::u16string getFilePath(const std::u16string& name);
    static void setApplicationPath(int argc, const char* const* argv);
    static std::u16string getDrive();
    static std::u16string getDirectory();
    static std::u16string getFileName();
    static std::u16string getCommandLine();

private:
    static ApplicationPathServer& service();
    bool opensForReading(const std::u16string& name) const;

    std::shared_ptr<StringConverter> converter_;
    std::u16string drive_;
    std::u16string directory_;
    std::u16string fileName_;
    std::u16string commandLine_;
    Corvane::CorvaneMgr& manager_;
};

} // namespace Tovra::Utilities
