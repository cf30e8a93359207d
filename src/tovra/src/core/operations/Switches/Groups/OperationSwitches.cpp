#include "tovra/src/core/operations/Switches/Groups/OperationSwitches.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/Groups/CloneSwitch.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/Groups/SubOptionSwitches.h"
#include "tovra/src/core/operations/Switches/SwitchFiles.h"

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
    enum class Kind { Bool, Number, EngineFlag };
    const char* switchName;
    Kind kind;
    const Utilities::SettingKey<bool>* flagKey;  // Bool
    const Utilities::SettingKey<int>* numberKey; // Number
    int value;                                   // Bool (0 or 1), Number
    bool EngineRunFlags::*flag;                  // EngineFlag (set to true)
};

constexpr FlagWrite setTrue(const char* switchName, const Utilities::SettingKey<bool>& key)
{
    return {switchName, FlagWrite::Kind::Bool, &key, nullptr, 1, nullptr};
}
constexpr FlagWrite setFalse(const char* switchName, const Utilities::SettingKey<bool>& key)
{
    return {switchName, FlagWrite::Kind::Bool, &key, nullptr, 0, nullptr};
}
constexpr FlagWrite setNumber(const char* switchName, const Utilities::SettingKey<int>& key, int value)
{
    return {switchName, FlagWrite::Kind::Number, nullptr, &key, value, nullptr};
}
constexpr FlagWrite setEngine(const char* switchName, bool EngineRunFlags::*flag)
{
    return {switchName, FlagWrite::Kind::EngineFlag, nullptr, nullptr, 0, flag};
}

namespace Keys = Utilities::Keys;

// What each switch without argument writes, in the order written.
const FlagWrite kFlagWrites[] = {
    setTrue("METADATAONLY", Keys::kFlagMetaDataOnly),
    setNumber("METADATAONLY", Keys::kFlagImplode, 3),
    setTrue("SPAN", Keys::kFlagSpanning),
    setTrue("AUTO", Keys::kIsAutoName),
    setTrue("AUTONAME", Keys::kIsAutoName),
    setFalse("NOAUTO", Keys::kIsAutoName),
    setTrue("CNS", Keys::kIsCompatibleExtensions),
    setTrue("IA", Keys::kFlagImageAll),
    setNumber("IA", Keys::kFlagMBR, 'L'),
    setTrue("IB", Keys::kFlagImageBoot),
    setTrue("ID", Keys::kFlagForensic),
    setTrue("ID", Keys::kFlagImageAll),
    setTrue("ID", Keys::kFlagImageBoot),
    setNumber("ID", Keys::kFlagMBR, 'L'),
    setTrue("ID", Keys::kFlagNoFingerPrint),
    setTrue("IR", Keys::kFlagImageAll),
    setTrue("IR", Keys::kFlagImageRaw),
    setNumber("IR", Keys::kFlagMBR, 'L'),
    setTrue("IR", Keys::kFlagNoFingerPrint),
    setEngine("IAL", &EngineRunFlags::linuxSectorCopy),
    setTrue("IAL", Keys::kFlagNoLilo),
    setTrue("LVM", Keys::kFlagImageLVM),
    setTrue("LVM", Keys::kFlagImageBoot),
    setNumber("MBRF", Keys::kFlagMBR, 'F'),
    setNumber("MBRL", Keys::kFlagMBR, 'L'),
    setNumber("MBRN", Keys::kFlagMBR, 'N'),
    setEngine("NOINDEX", &EngineRunFlags::noImageIndex),
    setTrue("FNF", Keys::kFlagNoFingerPrint),
    setTrue("CRCIGNORE", Keys::kIsCRCDirty),
};

// Wipes the switch copy when the handler ends, however it ends.
class WipeOnExit {
public:
    explicit WipeOnExit(char* text) : text_(text) {}
    ~WipeOnExit()
    {
        if (text_ != nullptr)
            std::memset(text_, 0, std::strlen(text_));
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    char* text_;
};

// Steps shared by IMGDESC and IMGDESCFILE before the description is read.
void requireDescriptionContext()
{
    if (settings().get(Utilities::Keys::kFlagImageDesc))
        raiseUsageErrorText(ERROR_IMGDESC_ALREADY_SPECIFIED, "%s", CloneMessages::kImgdescAlreadySpecified);
    const TransferOption option = getCurrentTransferOption();
    if (option != OPTION_DISK_TO_FILE && option != OPTION_PART_TO_FILE)
        raiseUsageErrorText(ERROR_IMGDESC_SPECIFIED_IN_WRONG_CONTEXT, "%s",
                            CloneMessages::kImgdescSpecifiedInWrongContext);
}

void storeDescription(const std::string& description)
{
    if (description.size() > kImageDescriptionMax)
        raiseUsageErrorText(ERROR_IMGDESC_EXCEEDS_MAX_CHARS, CloneMessages::kImgdescExceedsMaxChars,
                            static_cast<int>(kImageDescriptionMax));
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kImageFileDescription, description);
    store.set(Utilities::Keys::kFlagImageDesc, true);
}

} // namespace

void handleCloneSwitch(const char* /*name*/, char* text, char* /*rest*/)
{
    CheckCloneSwitches(text);
    publishTransferOption();
}

void handleFlagSwitch(const char* name, char* /*text*/, char* rest)
{
    requireNone(name, rest);
    Utilities::ConfigurationRef store = settings();
    for (const FlagWrite& write : kFlagWrites) {
        if (!equalNoCase(write.switchName, name))
            continue;
        switch (write.kind) {
        case FlagWrite::Kind::Bool:
            store.set(*write.flagKey, write.value != 0);
            break;
        case FlagWrite::Kind::Number:
            store.set(*write.numberKey, write.value);
            break;
        case FlagWrite::Kind::EngineFlag:
            engineRunFlags().*write.flag = true;
            break;
        }
    }
}

void handleCompressionSwitch(const char* name, char* /*text*/, char* rest)
{
    int level = 1;
    if (rest[0] != '\0') {
        level = atoiValue(rest);
        if (level < 1 || level > 9)
            RaiseSwitchUsageError(name, CloneMessages::kUsageLevel1To9);
    }
    settings().set(Keys::kFlagImplode, level + 1);
}

void handleSplitSwitch(const char* name, char* /*text*/, char* rest)
{
    const char* value = requireValue(name, rest, CloneMessages::kUsageOutOfRange);
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kFlagSpanning, true);
    std::uint64_t megabytes = 0;
    if (!wholeNumber(value, megabytes) || megabytes > kSplitMegabytesMax)
        RaiseSwitchUsageError(name, CloneMessages::kUsageOutOfRange);
    const std::uint64_t bytes = megabytes == 0 ? kNoSplitLimit : megabytes * 1048576ULL;
    store.set(Utilities::Keys::kHaveUserDefinedSplit, true);
    store.set(Utilities::Keys::kUserDefinedSplit, bytes);
    store.set(Utilities::Keys::kSpanSplit, bytes);
}

void handlePasswordSwitch(const char* name, char* text, char* rest)
{
    Core::TraceScope scope(kClassName, "handlePasswordSwitch");
    // The copy holds the password: it goes when the handler ends.
    const WipeOnExit wipe(text);
    if (rest[0] == '\0') {
        PwdSetPassword("", 1);
        return;
    }
    const std::size_t length = std::strlen(rest + 1);
    if (rest[0] != '=' || length == 0 || length > kImagePasswordMax)
        RaiseSwitchUsageError(name, CloneMessages::kUsagePassword);
    PwdSetPassword(rest + 1, 1);
}

void handleImageDescriptionSwitch(const char* name, char* /*text*/, char* rest)
{
    Core::TraceScope scope(kClassName, "handleImageDescriptionSwitch");
    const char* description = requireValue(name, rest, CloneMessages::kUsageImgdesc);
    requireDescriptionContext();
    storeDescription(description);
}

void handleImageDescriptionFileSwitch(const char* name, char* /*text*/, char* rest)
{
    Core::TraceScope scope(kClassName, "handleImageDescriptionFileSwitch");
    const char* fileName = requireValue(name, rest, CloneMessages::kUsageImgdescFile);
    requireDescriptionContext();
    std::unique_ptr<std::istream> in = openSwitchFile(fileName);
    if (in == nullptr)
        raiseUsageErrorText(ERROR_CANNOT_READ_IMGDESC_FILE, CloneMessages::kCannotReadImgdescFile, fileName);

    // Lines joined with CR LF; the last one gets it only when a line feed
    // ended it. Reading stops once the description is too long anyway.
    std::string description;
    std::string line;
    while (!in->eof() && description.size() <= kImageDescriptionMax) {
        std::getline(*in, line);
        description += line;
        if (!in->eof())
            description += "\r\n";
        if (in->bad())
            raiseUsageErrorText(ERROR_CANNOT_READ_IMGDESC_FILE, CloneMessages::kCannotReadImgdescFile, fileName);
    }
    storeDescription(description);
}

void handleCrcFileSwitch(const char* name, char* /*text*/, char* rest)
{
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kFlagGenCRC32File, true);
    if (rest[0] == '=' && rest[1] != '\0') {
        store.setString(kCrcFileKey, rest + 1);
    } else if (rest[0] == '\0') {
        if (store.getString(kCrcFileKey, "").empty())
            store.setString(kCrcFileKey, kDefaultCrcFile);
    } else {
        RaiseSwitchUsageError(name, CloneMessages::kUsageFilenameInBrackets);
    }
}

void handleCrcCheckSwitch(const char* /*name*/, char* /*text*/, char* /*rest*/)
{
    Utilities::ConfigurationRef store = settings();
    store.set(Utilities::Keys::kCheckCRC, true);
    store.set(Keys::kCorvaneCheckCRC, true);
}

namespace {

const SwitchEntry kOperationRows[] = {
    {"IA", &handleFlagSwitch, SwitchPass::Disks, 0},
    {"ID", &handleFlagSwitch, SwitchPass::Disks, 0},
    {"IR", &handleFlagSwitch, SwitchPass::Disks, 0},
    {"AUTO", &handleFlagSwitch, SwitchPass::Options, 0},
    {"AUTONAME", &handleFlagSwitch, SwitchPass::Options, 0},
    {"CNS", &handleFlagSwitch, SwitchPass::Options, 0},
    {"CRCIGNORE", &handleFlagSwitch, SwitchPass::Options, 0},
    {"FCR", &handleCrcFileSwitch, SwitchPass::Options, 0},
    {"FNF", &handleFlagSwitch, SwitchPass::Options, 0},
    {"IAL", &handleFlagSwitch, SwitchPass::Options, 0},
    {"IB", &handleFlagSwitch, SwitchPass::Options, 0},
    {"LVM", &handleFlagSwitch, SwitchPass::Options, 0},
    {"MBRF", &handleFlagSwitch, SwitchPass::Options, 0},
    {"MBRL", &handleFlagSwitch, SwitchPass::Options, 0},
    {"MBRN", &handleFlagSwitch, SwitchPass::Options, 0},
    {"METADATAONLY", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOAUTO", &handleFlagSwitch, SwitchPass::Options, 0},
    {"NOINDEX", &handleFlagSwitch, SwitchPass::Options, 0},
    {"PWD", &handlePasswordSwitch, SwitchPass::Options, 0},
    {"SPAN", &handleFlagSwitch, SwitchPass::Options, 0},
    {"SPLIT", &handleSplitSwitch, SwitchPass::Options, 0},
    {"Z", &handleCompressionSwitch, SwitchPass::Options, 0},
    {"CLONE", &handleCloneSwitch, SwitchPass::Operation, 0},
    {"CRCCHECK", &handleCrcCheckSwitch, SwitchPass::Operation, 0},
    {"IMGDESC", &handleImageDescriptionSwitch, SwitchPass::ImageDescription, 1},
    {"IMGDESCFILE", &handleImageDescriptionFileSwitch, SwitchPass::ImageDescription, 0},
};

} // namespace

std::span<const SwitchEntry> operationSwitchRows()
{
    return kOperationRows;
}

} // namespace Tovra
