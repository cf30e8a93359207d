// Sets the log manager up, when it is created, from the settings that the
// class-log switches left under "LogManagerStartup::": its level, its output
// (the console, a file, or a commit stream on a file) and one class log per
// -ClassLog switch.
#pragma once

#include "Core/LogManager.h"

#include <memory>
#include <ostream>

namespace Tovra::Utilities {

class LogManagerCommandLineProcessor : public Core::LogManager::LogManagerObserver {
public:
    // Becomes the log manager's observer.
    LogManagerCommandLineProcessor() = default;
    ~LogManagerCommandLineProcessor() override;

    // Needs the ConfigurationServer service; a missing store throws
    // Poco::NullPointerException.
    void onLogManagerCreated(Core::LogManager& manager) override;

    const std::shared_ptr<std::ostream>& getCommitStream() const noexcept { return commitStream_; }
    const std::shared_ptr<std::ostream>& getFileStream() const noexcept { return fileStream_; }

    // The program's processor, constructed during static initialisation.
    // Referencing it links it in.
    static LogManagerCommandLineProcessor& instance();

private:
    // The log manager's class logs refer to these without owning them.
    std::shared_ptr<std::ostream> commitStream_;
    std::shared_ptr<std::ostream> fileStream_;
};

} // namespace Tovra::Utilities
