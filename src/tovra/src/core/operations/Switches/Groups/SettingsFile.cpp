#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"

#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/base/MessageIds/GroupMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "Utilities/Settings/SettingKeys.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/ProductIdentity.h"

#include "Core/ProgramFile.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tovra {

namespace {

constexpr const char* kClassName = "SettingsFile";

using SwitchForms::settings;

enum Entry : std::size_t {
    kSpan,
    kAutoName,
    kCompatibleExtensions,
    kCrcIgnore,
    kCreateCrc32,
    kFat32,
    kFat64k,
    kFatLimit,
    kSure,
    kForceCloning,
    kReboot,
    kExitToDos,
    kDefaultImage,
    kImageAll,
    kImageBoot,
    kImageDisk,
    kDefaultTape,
    kTapeBuffered,
    kTapeUnbuffered,
    kTapeEject,
    kPromptPassword,
};

IniFlagEntry gIniFlags[kIniFlagCount] = {
    {"span(Spanning)", 0, 0},
    {"autoname(AutoName)", 1, 1},
    {"cns(Old Style Span Extensions)", 0, 0},
    {"crcignore(CRC Ignore)", 0, 0},
    {"fcr(Create CRC32)", 0, 0},
    {"f32(FAT32 Conversion)", 0, 0},
    {"f64(64K FAT Clusters)", 0, 0},
    {"fatlimit(FAT Limit)", 0, 0},
    {"sure(Sure)", 0, 0},
    {"fro(Force Cloning)", 0, 0},
    {"rb(Reboot)", 0, 0},
    {"fx(Exit to DOS)", 0, 0},
    {"defaultImg(Default)", 1, 1},
    {"ia(Image All)", 0, 0},
    {"ib(Image Boot)", 0, 0},
    {"id(Image Disk)", 0, 0},
    {"defaultTape(Default)", 1, 1},
    {"tapebuffered(Tape Buffered)", 0, 0},
    {"tapeunbuffered(Tape Unbuffered)", 0, 0},
    {"tapeeject(Tape Eject)", 0, 0},
    {"pwd(Prompt for password)", 0, 0},
};

constexpr std::uint64_t kMbrLetterL = 76;

void defaultRequester(const char* title, const char* text, const char* button)
{
    getQuestionCallback().notice(text, title, button);
}

SettingsFileRequester gRequester = &defaultRequester;

void tellUser(std::uint32_t titleId, const char* title, std::uint32_t textId, const char* text)
{
    const std::string expandedTitle = ExpandProductTokens(getMessageTextOr(titleId, title).c_str());
    const std::string expandedText = ExpandProductTokens(getMessageTextOr(textId, text).c_str());
    const std::string button = ExpandProductTokens(getMessageTextOr(BUTTON_OK, GroupMessages::kButtonOk).c_str());
    if (gRequester != nullptr)
        gRequester(expandedTitle.c_str(), expandedText.c_str(), button.c_str());
}

// The name with its product tokens expanded; empty when the expansion would
// not fit the token buffer (it would be cut).
std::string expandedName(const char* name)
{
    constexpr std::size_t kExpansionMax = 511;
    if (name == nullptr || std::strlen(name) >= kExpansionMax)
        return {};
    std::string expanded = ExpandProductTokens(name);
    if (expanded.size() >= kExpansionMax)
        return {};
    return expanded;
}

void resetToDefaults()
{
    for (IniFlagEntry& entry : gIniFlags)
        entry.value = entry.defaultValue;
}

// Reads one line of at most kIniLineMax characters up to its line feed;
// false when nothing more could be read. tooLong is set for a longer line,
// whose first kIniLineMax characters are kept.
bool readLine(std::istream& in, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    bool any = false;
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        any = true;
        if (c == '\n')
            break;
        if (line.size() < kIniLineMax)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    return any;
}

void applyLine(const std::string& line)
{
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos)
        return;
    std::string key = line.substr(0, equals);
    if (key.size() >= kIniKeyLimit)
        return;
    // The writer pads behind the entry text's ')'.
    const std::size_t paren = key.rfind(')');
    if (paren != std::string::npos)
        key.resize(paren + 1);

    std::size_t i = equals + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    const std::uint8_t value = (i < line.size() && (line[i] == 'Y' || line[i] == 'y')) ? 1 : 0;

    for (IniFlagEntry& entry : gIniFlags) {
        if (std::string_view(entry.text).find(key) != std::string_view::npos) {
            entry.value = value;
            return;
        }
    }
    if (value != 0) {
        const std::string format = ExpandProductTokens(GroupMessages::kUnknownIniKeyword);
        raiseUsageErrorText(ERROR_UNKNOWN_INI_KEYWORD, format.c_str(), key.c_str());
    }
}

std::string formatIniFile()
{
    std::string text;
    for (const IniFlagEntry& entry : gIniFlags) {
        std::string line = entry.text;
        line.append(line.size() < kIniEntryWidth ? kIniEntryWidth - line.size() : 1, ' ');
        line += " =";
        line += entry.value != 0 ? " Y" : " N";
        line += '\n';
        text += line;
    }
    return text;
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// The mode a replaced file keeps, or the one a new file gets.
mode_t modeFor(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return info.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

enum class WriteResult { Saved, CannotOpen, WriteFailed };

// Writes text to a new file beside path and renames it over path.
WriteResult replaceFile(const std::string& path, const std::string& text)
{
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return WriteResult::CannotOpen;
    bool ok = ::fchmod(fd, modeFor(path)) == 0;
    ok = ok && writeAll(fd, text);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return WriteResult::WriteFailed;
    }
    return WriteResult::Saved;
}

} // namespace

std::span<IniFlagEntry> iniFlagTable()
{
    return gIniFlags;
}

std::span<const std::uint32_t> iniFlagDisplayIds()
{
    static constexpr std::uint32_t kIds[kIniFlagCount] = {
        SWITCH_SPANNING,         SWITCH_AUTONAME,     SWITCH_COMPATIBLE,
        SWITCH_CRC_IGNORE,       SWITCH_CREATE_CRC32, SWITCH_FAT32_CONVERSION,
        SWITCH_64K_FAT_CLUSTERS, SWITCH_FAT_LIMIT,    SWITCH_SURE,
        SWITCH_FORCE_CLONING,    SWITCH_REBOOT,       SWITCH_EXIT_TO_DOS,
        SWITCH_IMAGE_DEFAULT,    SWITCH_IMAGE_ALL,    SWITCH_IMAGE_BOOT,
        SWITCH_IMAGE_DISK,       SWITCH_TAPE_DEFAULT, SWITCH_TAPE_BUFFERED,
        SWITCH_TAPE_UNBUFFERED,  SWITCH_TAPE_EJECT,   SWITCH_PASSWORD_PROTECT,
    };
    return kIds;
}

SettingsFileRequester setSettingsFileRequester(SettingsFileRequester requester)
{
    const SettingsFileRequester previous = gRequester;
    gRequester = requester;
    return previous;
}

void ReadSettingsFile(const char* name)
{
    Core::TraceScope scope(kClassName, "ReadSettingsFile");
    const std::string fileName = expandedName(name);
    std::unique_ptr<std::istream> in = fileName.empty() ? nullptr : Core::openProgramFileForReading(fileName);
    if (!in) {
        resetToDefaults();
        return;
    }
    std::string line;
    bool tooLong = false;
    while (readLine(*in, line, tooLong)) {
        applyLine(line);
        // A longer line is used with its first characters and ends the
        // reading: what follows it is not read.
        if (tooLong)
            break;
    }
    if (in->bad())
    {
        char shown[kFormatBufferSize];
        const MessageArgument arguments[] = {fileName};
        formatMessageText(shown, sizeof shown, getMessageTextOr(ERROR_READING_FILE, GroupMessages::kErrorReadingFile).c_str(),
                          arguments);
        std::fputs(shown, stdout);
    }
    setGlobalsFromIniFlags();
}

bool WriteSettingsFile(const char* name)
{
    Core::TraceScope scope(kClassName, "WriteSettingsFile");
    const std::optional<std::string> path = Core::programFileHostPath(expandedName(name));
    const WriteResult result = path ? replaceFile(*path, formatIniFile()) : WriteResult::CannotOpen;
    switch (result) {
    case WriteResult::CannotOpen:
        tellUser(ERROR_SAVING_INI, GroupMessages::kErrorSavingIni, MSG_UNABLE_TO_OPEN_INI_FILE_ACCESS_DENIED,
                 GroupMessages::kUnableToOpenIniFile);
        return false;
    case WriteResult::WriteFailed:
        tellUser(ERROR_SAVING_INI, GroupMessages::kErrorSavingIni, MSG_ERROR_WRITING_SETTINGS_TO_INI_FILE,
                 GroupMessages::kErrorWritingSettings);
        return false;
    case WriteResult::Saved:
        break;
    }
    tellUser(REQ_SAVING_INI_TITLE, GroupMessages::kSavingIniTitle, MSG_CURRENT_SETTINGS_SUCCESSFULLY_SAVED,
             GroupMessages::kSettingsSaved);
    return true;
}

void setGlobalsFromIniFlags()
{
    Core::TraceScope scope(kClassName, "setGlobalsFromIniFlags");
    Utilities::ConfigurationRef store = settings();
    EngineRunFlags& flags = engineRunFlags();
    const auto on = [](Entry entry) { return gIniFlags[entry].value != 0; };

    store.set(Utilities::Keys::kFlagSpanning, on(kSpan));
    store.set(Utilities::Keys::kIsAutoName, on(kAutoName));
    store.set(Utilities::Keys::kIsCompatibleExtensions, on(kCompatibleExtensions));
    store.set(Utilities::Keys::kIsCRCDirty, on(kCrcIgnore));
    store.set(Utilities::Keys::kFlagGenCRC32File, on(kCreateCrc32));
    if (on(kCreateCrc32))
        store.setString("CrcB.crcfile", "TOVRA.CRC");
    flags.fat32Conversion = on(kFat32);
    flags.fat64kClusters = on(kFat64k);
    flags.fatLimit = on(kFatLimit);
    flags.sureMode = on(kSure);
    flags.forceCloning = on(kForceCloning);
    store.set(Utilities::Keys::kFlagReboot, on(kReboot));
    flags.exitAfterClone = on(kExitToDos);

    if (on(kDefaultImage)) {
        store.set(Utilities::Keys::kFlagImageAll, false);
        store.set(Utilities::Keys::kFlagForensic, false);
        store.set(Utilities::Keys::kFlagImageBoot, false);
        store.set(Utilities::Keys::kFlagNoFingerPrint, false);
    }
    if (on(kImageAll)) {
        store.set(Utilities::Keys::kFlagMBR, kMbrLetterL);
        store.set(Utilities::Keys::kFlagImageAll, true);
        store.set(Utilities::Keys::kFlagForensic, false);
        store.set(Utilities::Keys::kFlagImageBoot, false);
        store.set(Utilities::Keys::kFlagNoFingerPrint, false);
    }
    if (on(kImageBoot)) {
        store.set(Utilities::Keys::kFlagImageBoot, true);
        store.set(Utilities::Keys::kFlagImageAll, false);
        store.set(Utilities::Keys::kFlagForensic, false);
        store.set(Utilities::Keys::kFlagNoFingerPrint, false);
    }
    if (on(kImageDisk)) {
        store.set(Utilities::Keys::kFlagImageAll, true);
        store.set(Utilities::Keys::kFlagForensic, true);
        store.set(Utilities::Keys::kFlagImageBoot, true);
        store.set(Utilities::Keys::kFlagNoFingerPrint, true);
        store.set(Utilities::Keys::kFlagMBR, kMbrLetterL);
    }

    if (on(kDefaultTape))
        flags.tapeBufferMode = 255;
    if (on(kTapeBuffered))
        flags.tapeBufferMode = 1;
    if (on(kTapeUnbuffered))
        flags.tapeBufferMode = 0;
    flags.tapeEject = on(kTapeEject) ? 1 : 0;
    PwdSetPassword(nullptr, on(kPromptPassword) ? 1 : 0);
}

void setIniFlagsFromGlobals()
{
    Core::TraceScope scope(kClassName, "setIniFlagsFromGlobals");
    for (IniFlagEntry& entry : gIniFlags)
        entry.value = 0;
    const auto set = [](Entry entry, bool value) { gIniFlags[entry].value = value ? 1 : 0; };

    const Utilities::ConfigurationRef store = settings();
    set(kSpan, store.get(Utilities::Keys::kFlagSpanning));
    set(kAutoName, store.get(Utilities::Keys::kIsAutoName));
    set(kCompatibleExtensions, store.get(Utilities::Keys::kIsCompatibleExtensions));
    set(kCrcIgnore, store.get(Utilities::Keys::kIsCRCDirty));
    set(kCreateCrc32, store.get(Utilities::Keys::kFlagGenCRC32File));
    set(kReboot, store.get(Utilities::Keys::kFlagReboot));

    const EngineRunFlags& flags = engineRunFlags();
    set(kFat32, flags.fat32Conversion);
    set(kFat64k, flags.fat64kClusters);
    set(kFatLimit, flags.fatLimit);
    set(kSure, flags.sureMode);
    set(kForceCloning, flags.forceCloning);
    set(kExitToDos, flags.exitAfterClone);

    if (store.get(Utilities::Keys::kFlagForensic))
        set(kImageDisk, true);
    else if (store.get(Utilities::Keys::kFlagImageAll))
        set(kImageAll, true);
    else if (store.get(Utilities::Keys::kFlagImageBoot))
        set(kImageBoot, true);
    else
        set(kDefaultImage, true);

    if (flags.tapeBufferMode == 1)
        set(kTapeBuffered, true);
    else if (flags.tapeBufferMode != 0)
        set(kDefaultTape, true);
    else
        set(kTapeUnbuffered, true);

    set(kTapeEject, flags.tapeEject != 0);
    set(kPromptPassword, isPasswordProtected());
}

} // namespace Tovra
