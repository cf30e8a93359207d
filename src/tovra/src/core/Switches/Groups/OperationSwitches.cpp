/*
 * Turns the switches for image contents, splitting, compression, password, description and CRC
 * into settings and engine state. A row table maps each switch name to a handler, which receives
 * the name, the whole switch text and the rest behind the name. Switches without an argument share
 * one handler driven by a second table, and the others check their own argument form. The
 * description switches depend on a transfer option that is already set, and on no description
 * having been stored before.
 */
#include "tovra/src/core/Switches/Groups/OperationSwitches.h"

#include "tovra/src/core/Switches/Groups/CloneMessages.h"
#include "tovra/src/core/Switches/Groups/CloneSwitch.h"
#include "tovra/src/core/Switches/Groups/EngineState.h"
#include "tovra/src/core/Switches/Groups/HandlerForms.h"
#include "tovra/src/core/Switches/Groups/SubOptionSwitches.h"
#include "tovra/src/core/Switches/SwitchFiles.h"

#include "Core/Trace.h"
#include "Utilities/ConfigurationServer.h"

#include <cstdint>
#include <cstring>
#include <istream>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "OperationSwitches";
// -SPLIT=0: no size limit.
constexpr std::uint64_t kNoSplitLimit = 9223372036854775807ULL;

using namespace SwitchForms;

// One setting or engine flag a switch without argument writes.
struct FlagWrite {
    // The kind decides which of the fields below count; the helper functions leave the others null
    // or 0.
    enum class Kind { Bool, Number, EngineFlag };
    const char* switchName;
    Kind kind;
    const char* key;               // Bool, Number
    std::uint64_t value;           // Bool (0 or 1), Number
    bool EngineRunFlags::*flag;    // EngineFlag (set to true)
};

constexpr FlagWrite setTrue(const char* switchName, const char* key)
{
    return {switchName, FlagWrite::Kind::Bool, key, 1, nullptr};
}
constexpr FlagWrite setFalse(const char* switchName, const char* key)
{
    return {switchName, FlagWrite::Kind::Bool, key, 0, nullptr};
}
constexpr FlagWrite setNumber(const char* switchName, const char* key, std::uint64_t value)
{
    return {switchName, FlagWrite::Kind::Number, key, value, nullptr};
}
constexpr FlagWrite setEngine(const char* switchName, bool EngineRunFlags::*flag)
{
    return {switchName, FlagWrite::Kind::EngineFlag, nullptr, 0, flag};
}

// Keys that more than one row or handler writes are named here, so that all of them hit the same
// setting.
constexpr const char* kMbr = "Tovra::FlagMBR";
constexpr const char* kImageAll = "Tovra::FlagImageAll";
constexpr const char* kImageBoot = "Tovra::FlagImageBoot";
constexpr const char* kNoFingerPrint = "Tovra::FlagNoFingerPrint";
constexpr const char* kImplode = "Tovra::FlagImplode";
constexpr const char* kAutoName = "Tovra::isAutoName";

// What each switch without argument writes, in the order written.
const FlagWrite kFlagWrites[] = {
    setTrue("METADATAONLY", "Tovra::FlagMetaDataOnly"),
    setNumber("METADATAONLY", kImplode, 3),
    setTrue("SPAN", "Tovra::FlagSpanning"),
    setTrue("AUTO", kAutoName),
    setTrue("AUTONAME", kAutoName),
    setFalse("NOAUTO", kAutoName),
    setTrue("CNS", "Tovra::isCompatibleExtensions"),
    setTrue("IA", kImageAll),
    setNumber("IA", kMbr, 'L'),
    setTrue("IB", kImageBoot),
    setTrue("ID", "Tovra::FlagForensic"),
    setTrue("ID", kImageAll),
    setTrue("ID", kImageBoot),
    setNumber("ID", kMbr, 'L'),
    setTrue("ID", kNoFingerPrint),
    setTrue("IR", kImageAll),
    setTrue("IR", "Tovra::FlagImageRaw"),
    setNumber("IR", kMbr, 'L'),
    setTrue("IR", kNoFingerPrint),
    setEngine("IAL", &EngineRunFlags::linuxSectorCopy),
    setTrue("IAL", "Tovra::FlagNoLilo"),
    setTrue("LVM", "Tovra::FlagImageLVM"),
    setTrue("LVM", kImageBoot),
    setNumber("MBRF", kMbr, 'F'),
    setNumber("MBRL", kMbr, 'L'),
    setNumber("MBRN", kMbr, 'N'),
    setEngine("NOINDEX", &EngineRunFlags::noImageIndex),
    setTrue("FNF", kNoFingerPrint),
    setTrue("CRCIGNORE", "Tovra::isCRCDirty"),
};

// Wipes the switch copy when the handler ends, however it ends.
class WipeOnExit {
public:
    // Keeps only the pointer, so the text must outlive this object. Null is allowed and wipes
    // nothing.
    explicit WipeOnExit(char* text) : text_(text) {}
    ~WipeOnExit()
    {
        if (text_ != nullptr)
            std::memset(text_, 0, std::strlen(text_));
    }
    // A copy would wipe the text at its own end, while the handler may still be reading it.
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    char* text_;
};

// Steps shared by IMGDESC and IMGDESCFILE before the description is read.
void requireDescriptionContext()
{
    // storeDescription sets this flag, so a second description switch of either kind is refused.
    if (settings().getBool("Tovra::FlagImageDesc", false))
        raiseUsageErrorText(0, "%s", CloneMessages::kImgdescAlreadySpecified);
    // A description is accepted only when a disk or a partition is written to an image file, so
    // the operation must have been chosen before this check.
    const std::uint32_t option = getCurrentTransferOption();
    if (option != OPTION_DISK_TO_FILE && option != OPTION_PART_TO_FILE)
        raiseUsageErrorText(0, "%s", CloneMessages::kImgdescSpecifiedInWrongContext);
}

void storeDescription(const std::string& description)
{
    // The limit itself is still accepted, and it counts bytes, including the CR LF pairs that the
    // file variant adds.
    if (description.size() > kImageDescriptionMax)
        raiseUsageErrorText(0, CloneMessages::kImgdescExceedsMaxChars, static_cast<int>(kImageDescriptionMax));
    Utilities::ConfigurationRef store = settings();
    store.setString("Tovra::ImageFileDescription", description);
    // Set after the text is stored, so the flag is never on without a description behind it.
    store.setBool("Tovra::FlagImageDesc", true);
}

} // namespace

void handleCloneSwitch(const char* /*name*/, char* text, char* /*rest*/)
{
    // The parser gets the whole switch text, not the rest. The option is published afterwards
    // because the parse may have changed it.
    CheckCloneSwitches(text);
    publishTransferOption();
}

void handleFlagSwitch(const char* name, char* /*text*/, char* rest)
{
    requireNone(name, rest);
    Utilities::ConfigurationRef store = settings();
    // The loop runs on after a match because a switch may own several rows: ID has five. A name
    // without a row would pass without writing anything or raising an error.
    for (const FlagWrite& write : kFlagWrites) {
        if (!equalNoCase(write.switchName, name))
            continue;
        switch (write.kind) {
        case FlagWrite::Kind::Bool:
            store.setBool(write.key, write.value != 0);
            break;
        case FlagWrite::Kind::Number:
            store.setUInt64(write.key, write.value);
            break;
        case FlagWrite::Kind::EngineFlag:
            // The member pointer in the row picks the flag, so a new engine flag needs a table row
            // and no new case.
            engineRunFlags().*write.flag = true;
            break;
        }
    }
}

void handleCompressionSwitch(const char* name, char* /*text*/, char* rest)
{
    // Without a number the level is 1.
    int level = 1;
    if (rest[0] != '\0') {
        level = atoiValue(rest);
        if (level < 1 || level > 9)
            RaiseSwitchUsageError(name, CloneMessages::kUsageLevel1To9);
    }
    // The stored number is the level plus one: -Z stores 2 and -Z9 stores 10. METADATAONLY writes
    // 3 to the same key, which equals -Z2, so whichever is handled last wins.
    settings().setUInt64(kImplode, static_cast<std::uint64_t>(level) + 1);
}

void handleSplitSwitch(const char* name, char* /*text*/, char* rest)
{
    const char* value = requireValue(name, rest, CloneMessages::kUsageOutOfRange);
    Utilities::ConfigurationRef store = settings();
    // A split size implies spanning, the same setting that SPAN writes.
    store.setBool("Tovra::FlagSpanning", true);
    std::uint64_t megabytes = 0;
    // The whole text must be a number, so "700x" is refused rather than read as 700.
    if (!wholeNumber(value, megabytes) || megabytes > kSplitMegabytesMax)
        RaiseSwitchUsageError(name, CloneMessages::kUsageOutOfRange);
    // Zero stands for no limit; 700 becomes 700 * 1048576 = 734003200 bytes.
    const std::uint64_t bytes = megabytes == 0 ? kNoSplitLimit : megabytes * 1048576ULL;
    // This flag tells a size given by the user from one that was never set, and both size keys
    // below get the same number of bytes.
    store.setBool("Tovra::HaveUserDefinedSplit", true);
    store.setUInt64("Tovra::UserDefinedSplit", bytes);
    store.setUInt64("Tovra::SpanSplit", bytes);
}

void handlePasswordSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handlePasswordSwitch");
    // The copy holds the password: it goes when the handler ends.
    const WipeOnExit wipe(text);
    // The bare switch is valid: it stores an empty password but still sets the flag to 1, which
    // marks the password as coming from the command line.
    if (rest[0] == '\0') {
        PwdSetPassword("", 1);
        return;
    }
    // Reading behind the first character is in bounds because the empty rest has already returned.
    const std::size_t length = std::strlen(rest + 1);
    if (rest[0] != '=' || length == 0 || length > kImagePasswordMax)
        RaiseSwitchUsageError(name, CloneMessages::kUsagePassword);
    // The password state keeps its own copy in a std::string, so wiping the switch text at the end
    // of the handler does not touch it.
    PwdSetPassword(rest + 1, 1);
}

void handleImageDescriptionSwitch(const char* name, char* /*text*/, char* rest)
{
    Core::TraceScope scope(kClassName, "handleImageDescriptionSwitch");
    const char* description = requireValue(name, rest, CloneMessages::kUsageImgdesc);
    // The context is checked after the argument form, so a malformed switch gets its own usage
    // error first.
    requireDescriptionContext();
    storeDescription(description);
}

void handleImageDescriptionFileSwitch(const char* name, char* /*text*/, char* rest)
{
    Core::TraceScope scope(kClassName, "handleImageDescriptionFileSwitch");
    const char* fileName = requireValue(name, rest, CloneMessages::kUsageImgdescFile);
    // Checked before the file is opened, so a refused switch never touches the file.
    requireDescriptionContext();
    std::unique_ptr<std::istream> in = openSwitchFile(fileName);
    if (in == nullptr)
        raiseUsageErrorText(0, CloneMessages::kCannotReadImgdescFile, fileName);

    // Lines joined with CR LF; the last one gets it only when a line feed
    // ended it. Reading stops once the description is too long anyway.
    std::string description;
    std::string line;
    // For "a\nb" the second getline reaches the end, giving "a", CR LF, "b". For "a\nb\n" it stops
    // at the line feed, so CR LF follows "b" and a third getline adds only an empty line. Leaving
    // the loop early on a long file is no silent cut, because storeDescription then refuses the
    // text. An empty file stores an empty description.
    while (!in->eof() && description.size() <= kImageDescriptionMax) {
        std::getline(*in, line);
        description += line;
        if (!in->eof())
            description += "\r\n";
        // A read error must not pass for the end of the file, or a partial description would be
        // stored.
        if (in->bad())
            raiseUsageErrorText(0, CloneMessages::kCannotReadImgdescFile, fileName);
    }
    storeDescription(description);
}

void handleCrcFileSwitch(const char* name, char* /*text*/, char* rest)
{
    Utilities::ConfigurationRef store = settings();
    store.setBool("Tovra::FlagGenCRC32File", true);
    if (rest[0] == '=' && rest[1] != '\0') {
        store.setString(kCrcFileKey, rest + 1);
    } else if (rest[0] == '\0') {
        // The bare switch takes the default name only when none is stored, so a name from an
        // earlier -FCR=name survives a later -FCR.
        if (store.getString(kCrcFileKey, "").empty())
            store.setString(kCrcFileKey, kDefaultCrcFile);
    } else {
        // Text directly behind the name, or a '=' with nothing after it, ends here.
        RaiseSwitchUsageError(name, CloneMessages::kUsageFilenameInBrackets);
    }
}

void handleCrcCheckSwitch(const char* /*name*/, char* /*text*/, char* /*rest*/)
{
    Utilities::ConfigurationRef store = settings();
    // The check is switched on under two keys, one for each component prefix, and both must change
    // together.
    store.setBool("Tovra::checkCRC", true);
    store.setBool("Corvane::checkCRC", true);
}

namespace {

// A name that points to handleFlagSwitch also needs at least one row in kFlagWrites, matched
// without regard to case; otherwise the switch is accepted and has no effect.
const SwitchEntry kOperationRows[] = {
    {"IA", &handleFlagSwitch, 13, 0},
    {"ID", &handleFlagSwitch, 13, 0},
    {"IR", &handleFlagSwitch, 13, 0},
    {"AUTO", &handleFlagSwitch, 15, 0},
    {"AUTONAME", &handleFlagSwitch, 15, 0},
    {"CNS", &handleFlagSwitch, 15, 0},
    {"CRCIGNORE", &handleFlagSwitch, 15, 0},
    {"FCR", &handleCrcFileSwitch, 15, 0},
    {"FNF", &handleFlagSwitch, 15, 0},
    {"IAL", &handleFlagSwitch, 15, 0},
    {"IB", &handleFlagSwitch, 15, 0},
    {"LVM", &handleFlagSwitch, 15, 0},
    {"MBRF", &handleFlagSwitch, 15, 0},
    {"MBRL", &handleFlagSwitch, 15, 0},
    {"MBRN", &handleFlagSwitch, 15, 0},
    {"METADATAONLY", &handleFlagSwitch, 15, 0},
    {"NOAUTO", &handleFlagSwitch, 15, 0},
    {"NOINDEX", &handleFlagSwitch, 15, 0},
    {"PWD", &handlePasswordSwitch, 15, 0},
    {"SPAN", &handleFlagSwitch, 15, 0},
    {"SPLIT", &handleSplitSwitch, 15, 0},
    {"Z", &handleCompressionSwitch, 15, 0},
    {"CLONE", &handleCloneSwitch, 16, 0},
    {"CRCCHECK", &handleCrcCheckSwitch, 16, 0},
    {"IMGDESC", &handleImageDescriptionSwitch, 17, 1},
    {"IMGDESCFILE", &handleImageDescriptionFileSwitch, 17, 0},
};

} // namespace

std::span<const SwitchEntry> operationSwitchRows()
{
    // The span refers to the static table, so it stays valid for the whole run.
    return kOperationRows;
}

} // namespace Tovra
