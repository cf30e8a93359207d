#include "tovra/src/core/operations/Switches/Groups/CloneSwitch.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/GroupMessages.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/SessionState.h"
#include "tovra/src/core/operations/Switches/Groups/CloneServices.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/destination/DestinationLayout/PartitionSizes.h"
#include "tovra/src/core/operations/Switches/KxCrypt.h"
#include "tovra/src/core/operations/Switches/Locators.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/base/SecretMask.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "Utilities/ConfigurationServer.h"

#include <climits>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr const char* kClassName = "CloneSwitch";
constexpr std::size_t kCloneTextSize = kCloneTextMax + 1;
// The span-file limit of a multicast image unless -SPLIT gave one (1,900 MiB).
constexpr std::uint64_t kMulticastSpanSplit = 0x76C00000;
constexpr int kRemoteCommandSession = 20;

using namespace SwitchForms;

[[noreturn]] void raiseText(std::uint32_t messageId, const char* text)
{
    raiseUsageErrorText(static_cast<int>(messageId), "%s", text);
}

[[noreturn]] void raiseUnknownKeyword(const char* keyword)
{
    raiseUsageErrorText(ERROR_UNKNOWN_KEYWORD, GroupMessages::kUnknownKeyword, maskSecrets(keyword).c_str());
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

// The decimal number of the leading digits of text (0 when there are none),
// clamped to INT_MAX.
int leadingNumber(const char* text) noexcept
{
    long long value = 0;
    for (; isDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

bool anySizeMode()
{
    const EngineRunFlags& flags = engineRunFlags();
    return flags.sizeModeFixed || flags.sizeModeLast || flags.sizeModeExpand;
}

bool isCloneMode(const char* mode)
{
    static const char* const kModes[] = {"COPY",  "DUMP",  "CREATE", "LOAD",  "RESTORE",
                                         "PCOPY", "PDUMP", "PCREATE", "PLOAD", "PRESTORE"};
    for (const char* known : kModes) {
        if (equalNoCase(mode, known))
            return true;
    }
    return false;
}

// "@PF": the first image among the preserved files.
void takeRecoverySource(char* text)
{
    RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    if (server == nullptr || !server->hasRecoveryFilesystem())
        raiseText(ERROR_RF_WITHOUT_RECOVERY_FILESYSTEM, CloneMessages::kRfWithoutRecoveryFilesystem);
    for (const RecoveredFile& file : server->getExistingRecoveryFiles()) {
        if (!file.isImage)
            continue;
        const std::string source = std::string("PF:") + "\\" + ExtLib::ucs2ToUtf8(file.path) + (text + 3);
        copyFitting(text, kCloneTextSize, source, "SRC");
        cloneArguments().recoverySource = true;
        return;
    }
    raiseText(ERROR_NO_IMAGE_IN_RECOVERY_FILESYSTEM, CloneMessages::kNoImageInRecoveryFilesystem);
}

// A source or destination value just taken: without its quotes, with its
// locator resolved.
void resolveLocator(char* text, bool isSource)
{
    StripQuotes(text);
    if (beginsNoCase(text, "@FIND")) {
        char found[kFindResultSize] = {};
        processFindIdentifier(text, found, &imageTimeStampRequest(), sizeof found);
        copyFitting(text, kCloneTextSize, found, isSource ? "SRC" : "DST");
        cloneArguments().imageFoundBySearch = true;
    } else if (beginsNoCase(text, "@CD")) {
        processCdTimeStamp(text, &imageTimeStampRequest());
    } else if (beginsNoCase(text, "@PF")) {
        if (!isSource)
            raiseText(ERROR_RF_NOT_VALID_AS_DESTINATION, CloneMessages::kRfNotValidAsDestination);
        takeRecoverySource(text);
    } else if (beginsNoCase(text, "@OS")) {
        translateOsIdentifier(text, kCloneTextSize);
    }
}

bool isWebAddress(const char* text)
{
    return std::strlen(text) > 4 && beginsNoCase(text, "http");
}

// Holds commandLineOperation set while a multicast session is agreed and
// puts the previous value back.
class CommandLineOperationScope {
public:
    explicit CommandLineOperationScope(CloneArguments& args)
        : args_(args), previous_(args.commandLineOperation)
    {
        args_.commandLineOperation = true;
    }
    ~CommandLineOperationScope() { args_.commandLineOperation = previous_; }
    CommandLineOperationScope(const CommandLineOperationScope&) = delete;
    CommandLineOperationScope& operator=(const CommandLineOperationScope&) = delete;

private:
    CloneArguments& args_;
    bool previous_;
};

void contactSession(const std::string& session)
{
    std::unique_ptr<Remote> remote = cloneServices().createRemote();
    int option = -1;
    if (remote != nullptr && remote->connect(kRemoteMulticastSession, session.c_str(), true))
        option = remote->getTransferOption();
    remote.reset();
    if (option < 0)
        raiseUsageError(static_cast<int>(ERROR_UNABLE_TO_ESTABLISH_CONTACT), session.c_str() + 3);
    setCurrentTransferOption(transferOptionOf(option));
}

void requireEnabled(const Utilities::SettingKey<bool>& key, std::uint32_t disabledId, const char* disabledMessage)
{
    if (!settings().get(key))
        raiseText(disabledId, disabledMessage);
}

// Registers and contacts a multicast session named by the source or the
// destination, and agrees the mode with the session server's.
void agreeWithSession(char* mode, std::size_t modeSize)
{
    CloneArguments& args = cloneArguments();
    Utilities::ConfigurationRef store = settings();
    std::string session;
    if (beginsNoCase(args.sourceText, "@MC")) {
        store.set(Utilities::Keys::kIsMulticastMode, true);
        session = args.sourceText;
    }
    if (beginsNoCase(args.destinationText, "@MC")) {
        store.set(Utilities::Keys::kIsMulticastMode, true);
        session = args.destinationText;
    }
    if (!store.get(Utilities::Keys::kIsMulticastMode))
        return;

    if (!MCastCheckForPktDrv())
        raiseSystemErrorText(ERROR_NO_PACKET_DRIVER_CANT_MCAST, "%s", CloneMessages::kNoPacketDriverCantMcast);
    if (!store.get(Utilities::Keys::kHaveUserDefinedSplit))
        store.set(Utilities::Keys::kSpanSplit, kMulticastSpanSplit);

    CommandLineOperationScope operation(args);
    // Without a session text (multicast mode left on by an earlier switch)
    // there is nothing to record or contact.
    if (!session.empty()) {
        if (!args.multicastSessionRegistered && sessionSwitchState().cloneSessionFlag) {
            store.set(Utilities::Keys::kDumpFile, session);
            store.set(Utilities::Keys::kSessionName, session);
            store.set(Utilities::Keys::kRemoteCommandOption, kRemoteCommandSession);
            args.multicastSessionRegistered = true;
        }
        if (store.get(Utilities::Keys::kRemoteCommandOption) != kRemoteCommandSession ||
            args.multicastSessionRegistered)
            contactSession(session);
    }

    const char* first = nullptr;
    const char* second = nullptr;
    switch (getCurrentTransferOption()) {
    case OPTION_DISK_TO_FILE:
        requireEnabled(Utilities::Keys::kFlagDump, ERROR_DISK_TO_FILE_DISABLED, CloneMessages::kDiskToFileDisabled);
        first = "CREATE";
        second = "DUMP";
        break;
    case OPTION_FILE_TO_DISK:
        requireEnabled(Utilities::Keys::kFlagLoad, ERROR_FILE_TO_DISK_DISABLED, CloneMessages::kFileToDiskDisabled);
        first = "RESTORE";
        second = "LOAD";
        break;
    case OPTION_PART_TO_FILE:
        requireEnabled(Utilities::Keys::kFlagDump, ERROR_DISK_TO_FILE_DISABLED, CloneMessages::kDiskToFileDisabled);
        first = "PCREATE";
        second = "PDUMP";
        break;
    case OPTION_FILE_TO_PART:
        requireEnabled(Utilities::Keys::kFlagLoad, ERROR_FILE_TO_DISK_DISABLED, CloneMessages::kFileToDiskDisabled);
        first = "PRESTORE";
        second = "PLOAD";
        copyFitting(args.sourceText, kCloneTextSize,
                    std::string(args.sourceText) + ":" + std::to_string(args.sourcePartition), "SRC");
        break;
    default:
        return;
    }
    if (mode[0] == '\0')
        copyText(mode, modeSize, first);
    if (!equalNoCase(mode, first) && !equalNoCase(mode, second))
        raiseUsageErrorText(ERROR_MCAST_SERVER_CLIENT_MODES, CloneMessages::kMcastServerClientModes, first, second,
                            mode);
}

TransferOption optionOfMode(const char* mode)
{
    const char c0 = upperAscii(mode[0]);
    const char c1 = c0 != '\0' ? upperAscii(mode[1]) : '\0';
    const char c2 = c1 != '\0' ? upperAscii(mode[2]) : '\0';
    switch (c0) {
    case 'C':
        if (c1 == 'O')
            return OPTION_DISK_TO_DISK;
        if (c1 == 'R')
            return OPTION_DISK_TO_FILE;
        break;
    case 'D':
        return OPTION_DISK_TO_FILE;
    case 'L':
    case 'R':
        return OPTION_FILE_TO_DISK;
    case 'P':
        if (c1 == 'C' && c2 == 'O')
            return OPTION_PART_TO_PART;
        if ((c1 == 'C' && c2 == 'R') || c1 == 'D')
            return OPTION_PART_TO_FILE;
        if (c1 == 'L' || c1 == 'R')
            return OPTION_FILE_TO_PART;
        break;
    default:
        break;
    }
    raiseText(ERROR_UNKONWN_CLONE_MODE, CloneMessages::kUnknownCloneMode);
}

void requireOptionEnabled(TransferOption option)
{
    switch (option) {
    case OPTION_DISK_TO_DISK:
    case OPTION_PART_TO_PART:
        requireEnabled(Utilities::Keys::kFlagDisk, ERROR_DISK_TO_DISK_DISABLED, CloneMessages::kDiskToDiskDisabled);
        break;
    case OPTION_DISK_TO_FILE:
    case OPTION_PART_TO_FILE:
        requireEnabled(Utilities::Keys::kFlagDump, ERROR_DISK_TO_FILE_DISABLED, CloneMessages::kDiskToFileDisabled);
        break;
    default:
        requireEnabled(Utilities::Keys::kFlagLoad, ERROR_FILE_TO_DISK_DISABLED, CloneMessages::kFileToDiskDisabled);
        break;
    }
}

// The partition numbers of a partition operation, cut off the source and
// destination texts.
void takePartitionNumbers(TransferOption option)
{
    CloneArguments& args = cloneArguments();
    char* const source = args.sourceText;
    args.sourcePartitionCount = 0;
    int separator = LastIndexOf(source, ':');
    if (separator < 0)
        raiseText(ERROR_EXPECTED_COLON_IN_SRC, GroupMessages::kExpectedColonInSrc);

    if (option == OPTION_PART_TO_FILE) {
        // disk:p1:p2:...: the numbers from the end, up to the first that is
        // not one.
        for (int colon = separator; colon > 0 && isDigit(source[colon + 1]); colon = LastIndexOf(source, ':')) {
            if (static_cast<std::size_t>(args.sourcePartitionCount) == kSourcePartitionListMax)
                raiseUsageErrorText(ERROR_TOO_MANY_SOURCE_PARTITIONS, CloneMessages::kTooManySourcePartitions,
                                    static_cast<unsigned>(kSourcePartitionListMax));
            args.sourcePartitionList[args.sourcePartitionCount++] = leadingNumber(source + colon + 1);
            separator = colon;
            source[colon] = '\0';
        }
    } else if (option == OPTION_FILE_TO_PART) {
        std::u16string inside;
        if ((Filesystem::getIdentifierInnerPath(ExtLib::narrowToUcs2(source), inside) &&
             inside.find(u':') == std::u16string::npos) ||
            separator == 1)
            raiseText(ERROR_NO_SOURCE_PARTITION_SPECIFIED, CloneMessages::kNoSourcePartitionSpecified);
    }

    args.sourcePartition = leadingNumber(source + separator + 1);
    if (args.sourcePartition < 1)
        raiseText(ERROR_SOURCE_PARTITION_LT1, GroupMessages::kSourcePartitionLt1);
    for (int i = 0; i < args.sourcePartitionCount; ++i) {
        if (args.sourcePartitionList[i] < 1)
            raiseText(ERROR_SOURCE_PARTITION_LT1, GroupMessages::kSourcePartitionLt1);
    }
    source[separator] = '\0';
    if (option == OPTION_PART_TO_FILE)
        return;

    char* const destination = args.destinationText;
    const int colon = LastIndexOf(destination, ':');
    if (colon < 0)
        raiseText(ERROR_EXPECTED_COLON_IN_DST, CloneMessages::kExpectedColonInDst);
    const int number = leadingNumber(destination + colon + 1);
    if (number < 1 && !Filesystem::isFingerprintIdentifier(ExtLib::narrowToUcs2(destination), false))
        raiseText(ERROR_TARGET_PARTITION_LT1, CloneMessages::kTargetPartitionLt1);
    args.destinationPartition = number;
    // The text keeps disk:partition, cut behind as many digits as the number has.
    const int digits = number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : 0;
    const std::size_t cut = digits == 0 ? static_cast<std::size_t>(colon) : static_cast<std::size_t>(colon + 1 + digits);
    if (cut < std::strlen(destination))
        destination[cut] = '\0';
}

// The client's clone text of a multicast session, checked against the one
// the session server sent.
void checkAgainstServer(const char* mode, const char* sizeText)
{
    CloneArguments& args = cloneArguments();
    if (!sessionSwitchState().cloneSessionFlag) {
        args.multicastCloneText.clear();
        return;
    }
    std::string client = std::string("-clone,mode=") + mode + ",src=" + args.sourceText + ",dst=" + args.destinationText;
    if (sizeText[0] != '\0')
        client += std::string(",sze") + sizeText;
    args.multicastCloneText = client;

    const std::string& server = args.serverCloneText;
    if (equalNoCase(client.c_str(), server.c_str()))
        return;
    Utilities::ConfigurationRef store = settings();
    bool same = false;
    if (store.get(Utilities::Keys::kFlagLoad) && server.find(",dst=") == std::string::npos) {
        same = equalNoCase(client.substr(0, client.find(",dst=")).c_str(), server.c_str());
    } else if (store.get(Utilities::Keys::kFlagDump) && server.find(",src=") == std::string::npos) {
        const std::size_t serverDst = server.find(",dst=");
        same = serverDst != std::string::npos &&
               equalNoCase(client.substr(client.find(",dst=")).c_str(), server.substr(serverDst).c_str());
    }
    if (!same)
        raiseUsageErrorText(ERROR_SWITCH_USAGE_MC_CLONE_SWITCHES_DIFFER, CloneMessages::kMcCloneSwitchesDiffer,
                            maskSecrets(client).c_str(), maskSecrets(server).c_str());
}

} // namespace

void StripQuotes(char* text)
{
    const std::size_t length = std::strlen(text);
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        std::memmove(text, text + 1, length - 2);
        text[length - 2] = '\0';
    }
}

int LastIndexOf(const char* text, char c)
{
    const char* last = std::strrchr(text, c);
    return last != nullptr ? static_cast<int>(last - text) : -1;
}

bool GetCloneSizeKey(const char* name, char* sizeText, std::size_t size)
{
    const char* keyword = getCurrentKeyword();
    if (!beginsNoCase(keyword, name))
        return false;
    const std::size_t nameLength = std::strlen(name);
    EngineRunFlags& flags = engineRunFlags();
    const char kind = upperAscii(keyword[nameLength]);
    if (kind == 'E') {
        NextKeyword();
        flags.sizeModeExpand = true;
        settings().set(Utilities::Keys::kFlagIgnoreSafeSize, true);
    } else if (kind == 'F') {
        flags.sizeModeFixed = true;
        NextKeyword();
    } else if (kind == 'L') {
        flags.sizeModeLast = true;
        NextKeyword();
    } else if (isDigit(kind)) {
        if (getKeywordSeparator() != '=')
            raiseUsageErrorText(ERROR_EQUAL_EXPECTED_AFTER, SwitchMessages::kEqualExpectedAfter, name);
        std::string text = std::string(keyword + nameLength) + "=";
        NextKeyword();
        if (getKeywordSeparator() != ',' && getKeywordSeparator() != '\0')
            raiseUsageErrorText(ERROR_COMA_OR_NULL_EXPECTED_AFTER, SwitchMessages::kComaOrNullExpectedAfter,
                                getCurrentKeyword());
        text += getCurrentKeyword();
        copyFitting(sizeText, size, text, name);
        NextKeyword();
    } else {
        raiseText(ERROR_PARTITION_NB_EXPECTED, CloneMessages::kPartitionNbExpected);
    }
    return true;
}

void CheckCloneSwitches(char* text)
{
    Core::TraceScope scope(kClassName, "CheckCloneSwitches");
    CloneArguments& args = cloneArguments();
    char mode[kCloneModeMax + 1] = {};
    char sizeText[kCloneSizeTextMax + 1] = {};
    args.sourceText[0] = '\0';
    args.destinationText[0] = '\0';

    SetKeywordText(text);
    const char separator = NextKeyword();
    if (!equalNoCase(getCurrentKeyword(), "CLONE"))
        raiseUsageError(static_cast<int>(ERROR_UNKNOWN_SWITCH), maskSecrets(getCurrentKeyword()).c_str());
    if (separator != ',')
        raiseText(ERROR_COMA_EXPECTED_AFTER_CLONE, CloneMessages::kComaExpectedAfterClone);
    NextKeyword();

    // A web address is resolved once, in the round after it was taken.
    bool sourceResolved = false;
    bool destinationResolved = false;
    for (;;) {
        const char* keyword = getCurrentKeyword();
        const bool atMatchDisk = Filesystem::isMatchDiskIdentifier(
            ExtLib::narrowStringToUcs2(std::string(getKeywordCursor(), ::strnlen(getKeywordCursor(), 10))));
        if (atMatchDisk && equalNoCase(keyword, "DST")) {
            processMatchDiskIdentifier(args.destinationText, kCloneTextSize);
            continue;
        }
        if (atMatchDisk && equalNoCase(keyword, "SRC")) {
            processMatchDiskIdentifier(args.sourceText, kCloneTextSize);
            continue;
        }
        if (getKxCryptFlag() && !sourceResolved && isWebAddress(args.sourceText)) {
            resolveKxCryptUrl(args.sourceText, kCloneTextSize);
            sourceResolved = true;
        }
        if (GetKeywordValue("SRC", args.sourceText, kCloneTextSize)) {
            resolveLocator(args.sourceText, true);
            continue;
        }
        if (getKxCryptFlag() && !destinationResolved && isWebAddress(args.destinationText)) {
            resolveKxCryptUrl(args.destinationText, kCloneTextSize);
            destinationResolved = true;
        }
        if (GetKeywordValue("DST", args.destinationText, kCloneTextSize)) {
            resolveLocator(args.destinationText, false);
            continue;
        }
        if (!anySizeMode() && GetCloneSizeKey("SZE", sizeText, sizeof sizeText)) {
            if (!anySizeMode())
                StorePartSize(sizeText);
            continue;
        }
        if (GetKeywordValue("MODE", mode, sizeof mode)) {
            if (!isCloneMode(mode))
                raiseUnknownKeyword(mode);
            continue;
        }
        if (keyword[0] != '\0')
            raiseUnknownKeyword(keyword);
        break;
    }

    agreeWithSession(mode, sizeof mode);

    if (args.sourceText[0] == '\0')
        raiseText(ERROR_CLONE_SRC_UNKNOWN, CloneMessages::kCloneSrcUnknown);
    if (args.destinationText[0] == '\0')
        raiseText(ERROR_CLONE_DST_UNKNOWN, CloneMessages::kCloneDstUnknown);
    if (mode[0] == '\0')
        copyText(mode, sizeof mode, "COPY");

    const TransferOption option = optionOfMode(mode);
    setCurrentTransferOption(option);
    requireOptionEnabled(option);
    if (option == OPTION_PART_TO_PART || option == OPTION_PART_TO_FILE || option == OPTION_FILE_TO_PART)
        takePartitionNumbers(option);

    args.commandLineOperation = true;
    args.interactiveRun = false;
    legacyRunFlags().back = false;

    if (settings().get(Utilities::Keys::kIsMulticastMode))
        checkAgainstServer(mode, sizeText);
}

void CheckCloneArguments()
{
    Core::TraceScope scope(kClassName, "CheckCloneArguments");
    const CloneArguments& args = cloneArguments();
    Utilities::ConfigurationRef store = settings();
    if (args.commandLineOperation) {
        if (cloneServices().IsRemote() != nullptr) {
            for (const char* text : {args.sourceText, args.destinationText}) {
                if (beginsNoCase(text, "@CD"))
                    raiseText(ERROR_CD_NOT_SUPPORTED_IN_PEER_TO_PEER, CloneMessages::kCdNotSupportedInPeerToPeer);
                if (beginsNoCase(text, "@MT"))
                    raiseText(ERROR_TAPE_NOT_SUPPORTED_IN_PEER_TO_PEER, CloneMessages::kTapeNotSupportedInPeerToPeer);
                if (beginsNoCase(text, "@PI"))
                    raiseText(ERROR_PIPE_NOT_SUPPORTED_IN_PEER_TO_PEER, CloneMessages::kPipeNotSupportedInPeerToPeer);
            }
        }
        const TransferOption option = getCurrentTransferOption();
        if (store.get(Utilities::Keys::kFlagImageRaw) &&
            (option == OPTION_PART_TO_PART || option == OPTION_PART_TO_FILE))
            raiseText(ERROR_IR_INCOMPATIBLE_WITH_PARTITION_OPERATIONS,
                      CloneMessages::kIrIncompatibleWithPartitionOperations);
    }

    const LegacyRunFlags& run = legacyRunFlags();
    if (run.batch && args.interactiveRun && !isScriptMode() && store.get(Utilities::Keys::kSessionName).empty()) {
        if (run.blind)
            raiseText(ERROR_BLIND_NEEDS_CLONE_SWITCH, CloneMessages::kBlindNeedsCloneSwitch);
        raiseText(ERROR_BATCH_NEEDS_CLONE_SWITCH, CloneMessages::kBatchNeedsCloneSwitch);
    }

    if (beginsNoCase(args.destinationText, "@CD") && cloneServices().CDRLIB_GetDriveCount() == 0)
        raiseText(DLG_NOCDRAVAILABLE_TXT, CloneMessages::kNoCdrAvailable);
}

} // namespace Tovra
