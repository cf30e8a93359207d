#include "tovra/src/core/operations/Switches/Locators.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/base/SecretMask.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/IdentifierConversion/IdentifierConversion.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Lfo/LfoStream.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Tovra {

namespace {

using ExtLib::ucs2ToUtf8;
using SwitchForms::copyFitting;
using SwitchForms::upperAscii;
using ExtLib::utf8StringToUcs2;

constexpr const char* kClassName = "Locators";

// Messages raised by the locators.
constexpr const char* kCouldNotMatchVolume =
    "Tovra could not find a unique volume matching the specified attributes"; // ERROR_COULD_NOT_MATCH_VOLUME
constexpr const char* kFindMultipleMatches =
    "@FIND found multiple drives with the specified file"; // ERROR_FIND_ID_MULTIPLE_FILE_MATCHES
constexpr const char* kFindNoFileFound =
    "@FIND could not find the image file '%s' on your system. You may need to load additional drivers to access "
    "the drive containing '%s'"; // ERROR_FIND_ID_NO_FILE_FOUND
constexpr const char* kFindInvalidTimeStamp =
    "@FIND timestamp specified, but invalid"; // ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED
constexpr const char* kInsertRemovableMedia =
    "|l could not find the image file on the CD/DVD.\nIf the CD/DVD is not already inserted then please insert it "
    "now\nthen press Retry."; // REQ_INSERT_REMOVABLE_MEDIA
constexpr const char* kInsertRemovableMediaTitle = "Insert CD/DVD"; // REQ_INSERT_REMOVABLE_MEDIA_TITLE

const Utilities::StringTableEntry kLocatorMessages[] = {
    {"ERROR_COULD_NOT_MATCH_VOLUME", ERROR_COULD_NOT_MATCH_VOLUME, kCouldNotMatchVolume},
    {"ERROR_FIND_ID_MULTIPLE_FILE_MATCHES", ERROR_FIND_ID_MULTIPLE_FILE_MATCHES, kFindMultipleMatches},
    {"ERROR_FIND_ID_NO_FILE_FOUND", ERROR_FIND_ID_NO_FILE_FOUND, kFindNoFileFound},
    {"ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED", ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED, kFindInvalidTimeStamp},
    {"REQ_INSERT_REMOVABLE_MEDIA", REQ_INSERT_REMOVABLE_MEDIA, kInsertRemovableMedia},
    {"REQ_INSERT_REMOVABLE_MEDIA_TITLE", REQ_INSERT_REMOVABLE_MEDIA_TITLE, kInsertRemovableMediaTitle},
};
const Utilities::StringTable kLocatorMessageTable(kLocatorMessages, std::size(kLocatorMessages));

constexpr std::size_t kImageSignatureBytes = 8;

std::shared_ptr<LocatorServices>& installedServices()
{
    static std::shared_ptr<LocatorServices> services;
    return services;
}

// The conversion of a "@MATCHDISK" identifier with its failure logging.
std::string convertMatchDisk(const char* text, std::size_t& consumed)
{
    std::string path;
    consumed = 0;
    const int status = locatorServices().convertMatchDiskIdentifier(text, path, consumed);
    consumed = std::min(consumed, std::strlen(text));
    DebugPrintf("After convertMatchDiskIdentifier:%s\n", maskSecrets(path).c_str());
    if (status != 0) {
        if (status == 8)
            DebugPrintf("No volumes matched the attributes.\n");
        else if (status == 9)
            DebugPrintf("More than one volume matched the attributes.\n");
        DebugPrintf("%s\n", maskSecrets(text).c_str());
        raiseSystemErrorText(ERROR_COULD_NOT_MATCH_VOLUME, "%s", kCouldNotMatchVolume);
    }
    return path;
}

bool configurationFlag(const Utilities::SettingKey<bool>& key)
{
    Utilities::ConfigurationRef configuration;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(configuration);
    if (!configuration)
        return key.defaultValue();
    return configuration.get(key);
}

bool isImageSignature(const std::vector<unsigned char>& bytes, bool withTimeStamp, std::uint32_t timeStamp)
{
    if (bytes.size() < kImageSignatureBytes)
        return false;
    const bool header = bytes[0] == 0xFE && bytes[1] == 0xEF;
    if (!withTimeStamp)
        return header;
    const bool other = bytes[0] == 0xEF && bytes[1] == 0xFE && bytes[2] == 0 && bytes[3] == 0;
    return (header || other) && Core::loadLittleEndian32(bytes.data() + 4) == timeStamp;
}

bool isDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

} // namespace

LocatorServices::~LocatorServices() = default;

int LocatorServices::convertMatchDiskIdentifier(const char* text, std::string& path, std::size_t& consumed)
{
    path.clear();
    consumed = 0;
    Filesystem::LfoIdentifierStatus status;
    try {
        consumed = Filesystem::convertMatchDiskIdentifier(text, path, status);
    } catch (const Core::GeneralException&) {
        // An attribute list that does not parse matches no volume.
        path.clear();
        return Filesystem::lfoVolumeIdMalformedMatch;
    }
    return status.getCode();
}

std::vector<std::u16string> LocatorServices::driveRoots()
{
    auto* enumerator = dynamic_cast<Filesystem::Win32RootDirectoryEnumerator*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("NativeRootDirectoryEnumerator"));
    if (enumerator == nullptr)
        return {};
    try {
        return enumerator->getRootDirectories();
    } catch (const Core::XRuntime&) {
        // Roots that cannot be listed name no volume.
        return {};
    }
}

std::optional<std::vector<unsigned char>> LocatorServices::readFileStart(const std::u16string& root,
                                                                         const std::u16string& path, std::size_t count)
{
    try {
        const std::unique_ptr<Filesystem::Win32LfoFilesystem> volume(Filesystem::Win32LfoFilesystem::make(root));
        if (!volume)
            return std::nullopt;
        const Filesystem::LfoStreamRef stream = volume->openFileIfFound(
            Filesystem::splitPath(path), Filesystem::lfoReadOpenExisting,
            Filesystem::StreamId(Filesystem::StreamId::kData), Filesystem::lfoShareAutomatic, 0);
        if (!stream)
            return std::nullopt;
        std::vector<unsigned char> bytes(count);
        const std::int64_t read = stream->read(bytes.data(), static_cast<std::int64_t>(count));
        bytes.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(read, 0, static_cast<std::int64_t>(count))));
        return bytes;
    } catch (const Core::GeneralException&) {
        // A root that cannot be read holds no image.
        return std::nullopt;
    }
}

std::optional<int> LocatorServices::osVolumesDisk()
{
    const Disk::DiskDriveRef disk = getOsVolumesDisk();
    if (!disk)
        return std::nullopt;
    return disk->getUserInterfaceId();
}

std::vector<OsVolume> LocatorServices::osVolumes()
{
    std::vector<OsVolume> volumes;
    for (const OsVolumesDiskVolume& volume : getOsVolumesDiskVolumes())
        volumes.push_back(OsVolume{volume.rootPath, volume.present});
    return volumes;
}

bool LocatorServices::askRetryCancel(const std::string& text, std::uint32_t messageId, std::uint32_t titleId)
{
    return getQuestionCallback().askRetryCancel(text.c_str(), messageId, titleId);
}

LocatorServices& locatorServices()
{
    std::shared_ptr<LocatorServices>& services = installedServices();
    if (!services)
        services = std::make_shared<LocatorServices>();
    return *services;
}

void setLocatorServices(std::shared_ptr<LocatorServices> services)
{
    installedServices() = std::move(services);
}

void processMatchDiskIdentifier(char* output, std::size_t size)
{
    Core::TraceScope scope(kClassName, "processMatchDiskIdentifier");
    const char* cursor = getKeywordCursor();
    std::size_t consumed = 0;
    const std::string path = convertMatchDisk(cursor, consumed);
    setKeywordCursor(cursor + consumed);
    copyFitting(output, size, path, "@MATCHDISK");
    NextKeyword();
    const std::string element = getCurrentKeyword();
    DebugPrintf("Appending lexical element %s to %s\n", maskSecrets(element).c_str(), maskSecrets(output).c_str());
    copyFitting(output, size, path + element, "@MATCHDISK");
    NextKeyword();
    DebugPrintf("At end of processMatchDiskIdentifier:%s\n", maskSecrets(output).c_str());
}

std::size_t processPreserveMatchDiskIdentifier(const char* text, char* output, std::size_t size)
{
    Core::TraceScope scope(kClassName, "processPreserveMatchDiskIdentifier");
    std::size_t consumed = 0;
    const std::string path = convertMatchDisk(text, consumed);
    copyFitting(output, size, path, "@MATCHDISK");
    return consumed;
}

bool readTimeStamp(const char*& cursor, std::uint32_t& timeStamp)
{
    const char* p = cursor;
    if (*p != '[')
        return false;
    ++p;
    if (upperAscii(p[0]) != 'I' || upperAscii(p[1]) != 'D' || p[2] != ':')
        raiseUsageErrorText(ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED, "%s", kFindInvalidTimeStamp);
    p += 3;
    if (!isDigit(*p))
        raiseUsageErrorText(ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED, "%s", kFindInvalidTimeStamp);
    std::uint64_t value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFull)
            raiseUsageErrorText(ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED, "%s", kFindInvalidTimeStamp);
    }
    if (*p != ']')
        raiseUsageErrorText(ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED, "%s", kFindInvalidTimeStamp);
    timeStamp = static_cast<std::uint32_t>(value);
    cursor = p + 1;
    return true;
}

void processFindIdentifier(const char* value, char* result, TimeStampRequest* request, std::size_t size)
{
    Core::TraceScope scope(kClassName, "processFindIdentifier");
    if (request != nullptr)
        *request = TimeStampRequest{};
    const char* cursor = value + std::strlen("@FIND");
    std::uint32_t timeStamp = 0;
    const bool withTimeStamp = readTimeStamp(cursor, timeStamp);
    if (withTimeStamp && request != nullptr)
        *request = TimeStampRequest{1, timeStamp};

    std::string path = cursor;
    if (!path.empty() && path[0] == '\\')
        path.erase(0, 1);
    std::string suffix;
    const std::size_t colon = path.find(':');
    if (colon != std::string::npos) {
        suffix = path.substr(colon);
        path.erase(colon);
    }
    const std::u16string widePath = utf8StringToUcs2(path);

    LocatorServices& services = locatorServices();
    for (;;) {
        std::string found;
        bool matched = false;
        for (const std::u16string& root : services.driveRoots()) {
            const std::optional<std::vector<unsigned char>> bytes =
                services.readFileStart(root, widePath, kImageSignatureBytes);
            if (!bytes || !isImageSignature(*bytes, withTimeStamp, timeStamp))
                continue;
            if (matched)
                raiseUsageErrorText(ERROR_FIND_ID_MULTIPLE_FILE_MATCHES, "%s", kFindMultipleMatches);
            matched = true;
            found = ucs2ToUtf8(root + widePath) + suffix;
        }
        if (matched) {
            copyFitting(result, size, found, "@FIND");
            return;
        }
        if (!configurationFlag(Utilities::Keys::kFlagSourceImageOnRemovableMedia) ||
            !services.askRetryCancel(ExpandProductTokens(getMessageText(REQ_INSERT_REMOVABLE_MEDIA).c_str()),
                                     REQ_INSERT_REMOVABLE_MEDIA, REQ_INSERT_REMOVABLE_MEDIA_TITLE))
            break;
    }
    const std::string searched = maskSecrets(path + suffix);
    raiseUsageErrorText(ERROR_FIND_ID_NO_FILE_FOUND, kFindNoFileFound, searched.c_str(), searched.c_str());
}

void processCdTimeStamp(const char* value, TimeStampRequest* request)
{
    if (request != nullptr)
        *request = TimeStampRequest{};
    const char* open = std::strchr(value, '[');
    if (open == nullptr)
        return;
    std::uint32_t timeStamp = 0;
    if (readTimeStamp(open, timeStamp) && request != nullptr)
        *request = TimeStampRequest{1, timeStamp};
}

void translateOsIdentifier(char* text, std::size_t size)
{
    Core::TraceScope scope(kClassName, "translateOsIdentifier");
    std::string rest = text + std::strlen("@OS");
    if (!rest.empty() && rest[0] == ':')
        rest.erase(0, 1);
    std::transform(rest.begin(), rest.end(), rest.begin(), upperAscii);

    std::vector<std::string> items;
    while (rest.find(':') != std::string::npos) {
        std::string item = rest.substr(0, 2);
        if (item.back() != '\\')
            item.push_back('\\');
        items.push_back(item);
        rest.erase(0, 2);
    }
    if (!rest.empty()) {
        if (rest.size() == 1)
            rest += ":\\";
        else if (rest.back() != '\\')
            rest.push_back('\\');
        items.push_back(rest);
    }

    int disk = -1;
    std::vector<int> partitions;
    auto add = [&partitions](int partition) {
        if (std::find(partitions.begin(), partitions.end(), partition) == partitions.end())
            partitions.push_back(partition);
    };
    for (const std::u16string& wideRoot : locatorServices().driveRoots()) {
        const std::string root = ucs2ToUtf8(wideRoot);
        if (!items.empty() && std::find(items.begin(), items.end(), root) == items.end())
            continue;
        int found = 0;
        int partition = 0;
        if (!findPartitionFromId(root.c_str(), found, partition))
            continue;
        if (disk == -1)
            disk = found;
        else if (disk != found)
            break;
        add(partition);
    }
    for (const std::string& item : items) {
        if (!isDigit(item[0]))
            continue;
        int found = 0;
        if (!findPartition(found, std::atoi(item.c_str())))
            continue;
        if (disk == -1)
            disk = found;
        else if (disk != found)
            break;
        add(0);
    }
    std::sort(partitions.begin(), partitions.end());

    std::string translated = std::to_string(disk == -1 ? 0 : disk) + ":";
    for (std::size_t i = 0; i < partitions.size(); ++i) {
        if (i != 0)
            translated += ':';
        translated += std::to_string(partitions[i]);
    }
    copyFitting(text, size, translated, "@OS");
}

bool findPartition(int& disk, int n)
{
    LocatorServices& services = locatorServices();
    const std::optional<int> osDisk = services.osVolumesDisk();
    if (!osDisk || n < 1)
        return false;
    const std::vector<OsVolume> volumes = services.osVolumes();
    if (static_cast<std::size_t>(n) > volumes.size() || !volumes[static_cast<std::size_t>(n) - 1].present)
        return false;
    disk = *osDisk + 1;
    return true;
}

bool findPartitionFromId(const char* rootPath, int& disk, int& partition)
{
    LocatorServices& services = locatorServices();
    const std::optional<int> osDisk = services.osVolumesDisk();
    if (!osDisk || rootPath == nullptr)
        return false;
    const std::vector<OsVolume> volumes = services.osVolumes();
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        if (volumes[i].present && ucs2ToUtf8(volumes[i].name) == rootPath) {
            disk = *osDisk + 1;
            partition = static_cast<int>(i) + 1;
            return true;
        }
    }
    return false;
}

} // namespace Tovra
