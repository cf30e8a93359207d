/*
 * Turns the stored settings, at the moment the log manager is created, into a level, one open
 * output stream and the class logs that write to it. The stream is chosen and opened before the
 * list of class logs is read, so a named log file is emptied even when the list has no entries.
 * Class logs receive a raw pointer to a stream that the processor's shared pointers own, so the
 * single static processor must outlive their last use of it.
 */
#include "Utilities/Streams/LogManagerCommandLineProcessor.h"

#include "Core/OFileStream.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Streams/CommitStream.h"

#include <string>

namespace Tovra::Utilities {

namespace {

const char* const kTerseKey = "LogManagerStartup::LogTerse";
const char* const kMediumKey = "LogManagerStartup::LogMedium";
const char* const kVerboseKey = "LogManagerStartup::LogVerbose";
const char* const kSectionList = "LogManagerStartup::Log";
const char* const kFileKey = "LogManagerStartup::LogFile";
const char* const kCommitKey = "LogManagerStartup::LogFileCommit";

LogManagerCommandLineProcessor gProcessor;

} // namespace

LogManagerCommandLineProcessor& LogManagerCommandLineProcessor::instance()
{
    return gProcessor;
}

LogManagerCommandLineProcessor::~LogManagerCommandLineProcessor()
{
    fileStream_.reset();
    commitStream_.reset();
}

void LogManagerCommandLineProcessor::onLogManagerCreated(Core::LogManager& manager)
{
    ConfigurationServer* service = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    if (service == nullptr)
        return;
    // A local handle on the same store.
    ConfigurationServer settings(*service);

    // The first switch found wins, terse before medium before verbose; with none set the manager
    // keeps the level it has.
    if (settings.getBool(kTerseKey, false))
        manager.setLevel(Core::LogManager::kLevelTerse);
    else if (settings.getBool(kMediumKey, false))
        manager.setLevel(Core::LogManager::kLevelMedium);
    else if (settings.getBool(kVerboseKey, false))
        manager.setLevel(Core::LogManager::kLevelVerbose);

    std::string fileName = settings.getString(kFileKey, "");
    const bool commit = settings.getBool(kCommitKey, false);
    std::ostream* sections = nullptr;
    // Commit mode without a file name has no file to reopen for each line, so it takes the console
    // branch below.
    if (!fileName.empty() && commit) {
        // Empty or create the file; each line is then appended and committed.
        { Core::ofilestream truncate(fileName, std::ios_base::out | std::ios_base::trunc); }
        commitStream_ = std::make_shared<ExtLib::commitstream>(fileName);
        sections = commitStream_.get();
    } else {
        if (fileName.empty())
            fileName = "con:";
        fileStream_ = std::make_shared<Core::ofilestream>(fileName, std::ios_base::out | std::ios_base::trunc);
        sections = fileStream_.get();
    }

    const int count = settings.getListCount(kSectionList);
    for (int i = 0; i < count; ++i) {
        const std::string prefix = settings.getListItem(kSectionList, i, "");
        if (!prefix.empty())
            manager.addClassLog(prefix.c_str(), sections, false);
    }
}

} // namespace Tovra::Utilities
