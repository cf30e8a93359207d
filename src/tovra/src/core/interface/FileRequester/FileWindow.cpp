#include "tovra/src/core/interface/FileRequester/FileWindow.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/PathGrammar/PathGrammar.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FileRequesterMessageIds.h"
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/images/ImageFile/DisplayPath.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/interface/screens/PathText.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/operations/CopyOperations/OperationPoints.h"
#include "tovra/src/core/operations/CopyOperations/VirtualImage.h"
#include "tovra/src/core/operations/Switches/CountryInfo.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/FindBlock.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace Tovra {

namespace {

constexpr std::int32_t kDirectoryGroup = 0;
constexpr std::int32_t kFileGroup = 1;
constexpr const char* kFallbackDateFormat = "%m/%d/%Y %I:%M:%S %p";
// A description must be shorter than this.
constexpr std::size_t kDescriptionLimit = 255;

struct TypeEntry {
    std::uint32_t text;
    const char* mask;
};

// The file types; the last three only in open mode, "*.*" always last.
constexpr TypeEntry kTypes[] = {
    {FILEREQ_TXT_SCAN_FOR_IMAGES, "*.*"}, {TXT_STAR_DOT_TOV, "*.TOV"}, {TXT_STAR_DOT_TVS, "*.TVS"},
    {TXT_STAR_DOT_VMDK, "*.VMDK"},        {TXT_STAR_DOT_VHD, "*.VHD"}, {TXT_STAR_DOT_RVM, "*.RVM"},
    {TXT_STAR_DOT_IRVM, "*.IRVM"},        {TXT_STAR_DOT_ZMI, "*.ZMI"},
};
constexpr TypeEntry kAllFiles = {TXT_STAR_DOT_STAR, "*.*"};

std::uint8_t gResult = kNoRequesterAnswer;

struct DriveKind {
    int icon;
    std::uint32_t text;
};

DriveKind kindOf(std::uint8_t kind)
{
    switch (kind) {
    case 1:
        return {11, FILEREQ_TXT_LOCAL_DRIVE};
    case 2:
        return {10, FILEREQ_TXT_LOCAL_DRIVE};
    case 3:
        return {12, FILEREQ_TXT_CD_ROM_DRIVE};
    case 4:
        return {14, FILEREQ_TXT_NETWORK_DRIVE};
    case 5:
        return {13, FILEREQ_TXT_TAPE_DRIVE};
    case 6:
        return {11, FILEREQ_TXT_NTFS_DRIVE};
    case 7:
        return {15, FILEREQ_TXT_DVD_DRIVE};
    case 8:
        return {11, FILEREQ_TXT_FAT_DRIVE};
    default:
        return {11, 0};
    }
}

bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool isDeviceName(const std::string& path)
{
    return startsWithNoCase(path, "@MT") || startsWithNoCase(path, "@CD");
}

// The listing's date-time format and thousands separator, from the user's
// locale when it can be read.
struct ListingFormat {
    std::string date = kFallbackDateFormat;
    std::string thousands = ",";
};

// The separator as format text: a '%' doubled.
std::string formatText(const char* separator)
{
    std::string out;
    for (const char* c = separator; *c != '\0'; ++c)
        out += *c == '%' ? std::string("%%") : std::string(1, *c);
    return out;
}

const ListingFormat& listingFormat()
{
    static const ListingFormat format = [] {
        ListingFormat f;
        CountryInfo info;
        if (!GetCountryInfo(info))
            return f;
        f.date = listingDateFormat(&info);
        f.thousands = info.thousandsSeparator;
        return f;
    }();
    return format;
}

std::string withThousands(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    const std::string& separator = listingFormat().thousands;
    for (int at = int(digits.size()) - 3; at > 0 && !separator.empty(); at -= 3)
        digits.insert(std::size_t(at), separator);
    return digits;
}

// The DOS date and time of a directory entry.
std::string entryDate(const ffblk& block)
{
    std::tm when{};
    when.tm_sec = (block.time & 0x1F) * 2;
    when.tm_min = (block.time >> 5) & 0x3F;
    when.tm_hour = block.time >> 11;
    when.tm_mday = block.date & 0x1F;
    when.tm_mon = ((block.date >> 5) & 0x0F) - 1;
    when.tm_year = (block.date >> 9) + 80;
    char text[26] = {};
    std::strftime(text, sizeof text, listingFormat().date.c_str(), &when);
    return text;
}

std::string plainName(const ListItem* row)
{
    std::string out;
    if (row != nullptr)
        StripFormatCodes(row->text.c_str(), out);
    const std::size_t first = out.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : out.substr(first);
}

bool hasDelimiter(const std::string& text)
{
    return text.find_first_of(":\\") != std::string::npos;
}

std::string statusLine(std::uint32_t id, const std::string& argument)
{
    char text[kMaxPathText + 256];
    std::snprintf(text, sizeof text, getMessageText(id).c_str(), plainText(argument).c_str());
    return text;
}

void showStatusLine(const std::string& text)
{
    auto* ui = dynamic_cast<LegacyInterface*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI"));
    if (ui != nullptr)
        ui->showStatusMarkup(text.c_str());
}

void setStatus(std::uint32_t id, const std::string& argument)
{
    showStatusLine(statusLine(id, argument));
}

Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

} // namespace

std::string currentPathLine(deviceCommand* device, const std::string& path)
{
    return statusLine(MSG_CURRENT_PATH_IS,
                      device != nullptr ? displayPathOnDevice(device, path) : generateDisplayPathString(path));
}

std::string& fileRequesterPath()
{
    static std::string path;
    return path;
}

std::uint8_t& fileRequesterResult()
{
    return gResult;
}

FileWindow::FileWindow(bool save, ClonePoint* forPoint, TransferOption transferOption, ClonePoint* otherPoint)
    : saveMode(save), point(forPoint), option(transferOption), other(otherPoint)
{
    Utilities::ConfigurationRef store = settings();
    if (store) {
        savedMp = store.get(Utilities::Keys::kMp);
        store.set(Utilities::Keys::kMp, false);
    }
}

FileWindow::~FileWindow()
{
    if (ownsDevice)
        delete device;
    Utilities::ConfigurationRef store = settings();
    if (store)
        store.set(Utilities::Keys::kMp, savedMp);
}

int FileWindow::typeCount() const
{
    return saveMode ? 5 : 8;
}

std::string FileWindow::directory() const
{
    const std::string& path = fileRequesterPath();
    const std::size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void FileWindow::showDescriptionOf(const std::string& name)
{
    // Only the image to restore from is described: in save mode the box
    // holds what the user types for the new image.
    if (description == nullptr || saveMode || name.empty())
        return;
    std::string text;
    try {
        if (!TovImage::IsDumpFile(directory() + name, &text, device, nullptr))
            text.clear();
    } catch (const GError&) {
        text.clear();
    }
    description->SetText(text.c_str());
}

bool FileWindow::isDeviceRoot() const
{
    return isDeviceName(fileRequesterPath());
}

void FileWindow::setDevice(const std::string& path)
{
    deviceCommand* fresh = nullptr;
    try {
        fresh = MakeDevice(path, nullptr);
    } catch (const GError&) {
        fresh = nullptr;
    }
    if (fresh == nullptr)
        return;
    if (ownsDevice)
        delete device;
    device = fresh;
    ownsDevice = true;
}

void FileWindow::addDrives(deviceCommand& source)
{
    source.StartDriveEnumeration(saveMode);
    const int operationDisk = other != nullptr ? other->getDriveRecord().drive : -1;
    DriveInfo* info = new DriveInfo{};
    std::unique_ptr<DriveInfo> hold(info);
    while (source.GetNextDrive(*info)) {
        FileDrive drive;
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(info->keyCount, kDriveInfoKeys); ++k)
            drive.roots.emplace_back(info->keys[k]);
        if (drive.roots.empty())
            drive.roots.emplace_back(info->path);
        drive.name = info->desc[0] != '\0' ? info->desc : info->path;
        drive.kind = info->type;
        // Writing the image there would touch a disk of the operation.
        if (kindOf(drive.kind).icon == 11 && operationDisk >= 0) {
            std::int64_t start = 0;
            const int disk = source.GetDriveAndStart(drive.roots.front(), start);
            bool skip = false;
            if (disk == operationDisk && (option == OPTION_DISK_TO_FILE || option == OPTION_FILE_TO_DISK)) {
                skip = true;
            } else if (disk == operationDisk && (option == OPTION_PART_TO_FILE || option == OPTION_FILE_TO_PART)) {
                const ImageDriveRecord& record = other->getDriveRecord();
                for (std::size_t i = 0; i < record.partitions.size(); ++i) {
                    const ImagePartitionRecord& p = record.partitions[i];
                    const bool chosen =
                        option == OPTION_PART_TO_FILE ? (p.flagInp & 1) != 0 : i == other->getCurrentVolume();
                    skip = skip || (chosen && p.firstSector == start);
                }
            }
            if (skip)
                continue;
        }
        drives.push_back(drive);
    }
}

std::size_t FileWindow::GetMatchingDrive(const std::string& path) const
{
    std::size_t best = drives.size();
    std::size_t bestLength = 0;
    for (std::size_t d = 0; d < drives.size(); ++d) {
        for (const std::string& root : drives[d].roots) {
            if (root.empty() || root.size() <= bestLength || !startsWithNoCase(path, root))
                continue;
            const char after = path.size() > root.size() ? path[root.size()] : '\0';
            if (after == '\0' || after == ' ' || after == '\\' || root.back() == '\\') {
                best = d;
                bestLength = root.size();
            }
        }
    }
    return best;
}

void FileWindow::UpdateDrive(const std::string& path)
{
    const std::size_t d = GetMatchingDrive(path);
    if (d >= drives.size())
        return;
    currentDrive = d;
    ListItem* row = driveList.dropDown() != nullptr ? driveList.dropDown()->firstItem : nullptr;
    for (std::size_t i = 0; row != nullptr && i < d; ++i)
        row = row->next;
    if (row != nullptr && row != driveList.current)
        Cycle::SetCurrent(&driveList, row);
}

bool FileWindow::isSpanFile(const std::string& name)
{
    if (device == nullptr || !deviceCommand::Open(device, name, kOpenRead, false))
        return false;
    std::uint8_t header[kSpanHeaderSize];
    const bool read = device->Read(header, kSpanHeaderSize) == std::int32_t(kSpanHeaderSize);
    device->Close();
    SpanHeaderFields fields;
    return read && decodeSpanHeader(header, true, fields);
}

bool FileWindow::isImageFile(const std::string& name, std::uint64_t size)
{
    try {
        if (spanFiles && isSpanFile(name))
            return true;
        return IsPossibleDumpFile(name, size, device, nullptr) || isVirtualImageFile(name);
    } catch (const GError&) {
        return false;
    }
}

void FileWindow::GetFileList(const std::string& path, bool clearName)
{
    Core::TraceScope scope("FileWindow::GetFileList");
    if (path.size() >= 2 && std::toupper(static_cast<unsigned char>(path[0])) == 'A' && path[1] == ':')
        UnSubstA();
    fileRequesterPath() = path;
    UpdateDrive(path);
    if (!saveMode) {
        if (typeIndex > 0)
            setStatus(MSG_LISTING_FILES_OF_TYPE, currentFileMask());
        else
            setStatus(MSG_SCANNING_FOR_IMAGES, directory());
    }
    nameBox.state &= std::uint8_t(~SysFlag::kDisabled);
    ListView::FreeItems(&list);
    const std::string tape = getMessageText(FILEREQ_TXT_TOVRA_TAPE_IMAGE);
    const std::string cd = getMessageText(FILEREQ_TXT_TOVRA_CD_IMAGE);
    if (isDeviceName(path)) {
        const std::string& text = startsWithNoCase(path, "@MT") ? tape : cd;
        ListView::AddItem(&list, text.c_str(), 0, {{LVI_GROUP, kFileGroup}});
        nameBox.SetText(text.c_str(), true);
        ListView::Redraw(&list);
        return;
    }
    if (nameBox.GetText() == tape || nameBox.GetText() == cd)
        nameBox.SetText("", true);
    const std::string dir = directory();
    std::string listed = dir;
    if (listed.size() > 3 && listed.back() == '\\')
        listed.pop_back();
    const std::string mask = currentFileMask();
    const std::string extension = mask.size() > 1 ? mask.substr(1) : std::string();
    const int filtered = saveMode ? 4 : 7;
    if (device != nullptr) {
        for (bool more = device->FindFirst(listed); more; more = device->FindNext()) {
            const ffblk block = findBlock();
            const std::string name = block.name;
            if (name == ".")
                continue;
            const std::string date = entryDate(block);
            if ((block.attribute & 0x10) != 0) {
                char text[300];
                std::snprintf(text, sizeof text, "|I%d |c08%s", name == ".." ? 20 : 21, plainText(name).c_str());
                ListItem* row = ListView::AddItem(&list, text, 0, {{LVI_GROUP, kDirectoryGroup}});
                if (row != nullptr)
                    ListView::AddItem(&list, text, 2, {{LVI_TEXT, date.c_str()}});
                continue;
            }
            bool image = false;
            if (typeIndex == 0) {
                image = isImageFile(dir + name, block.size);
                if (!image)
                    continue;
            } else if (typeIndex <= filtered) {
                if (name.size() < extension.size() ||
                    strcasecmp(name.c_str() + name.size() - extension.size(), extension.c_str()) != 0)
                    continue;
                image = true;
            }
            char text[300];
            std::snprintf(text, sizeof text, "|I%d %s", image ? 23 : 22, plainText(name).c_str());
            ListItem* row = ListView::AddItem(&list, text, 0, {{LVI_GROUP, kFileGroup}});
            if (row != nullptr) {
                ListView::AddItem(&list, text, 1, {{LVI_TEXT, withThousands(block.size).c_str()}, {LVI_ALIGN, 2}});
                ListView::AddItem(&list, text, 2, {{LVI_TEXT, date.c_str()}});
            }
            if (drives.size() > currentDrive && (drives[currentDrive].kind == 3 || drives[currentDrive].kind == 7) &&
                strcasecmp(name.c_str(), "CDR00001.TOV") == 0)
                break;
        }
    }
    ListView::SortItems(&list, LVT_SORTUP);
    if (list.firstItem != nullptr)
        list.cursorItem = list.firstItem;
    ListView::Redraw(&list);
    if (clearName)
        nameBox.SetText("", true);
    focusControl(list);
    showStatusLine(currentPathLine(device, path));
}

void FileWindow::relist(std::string path, bool clearName)
{
    SimplifyPath(path);
    GetFileList(path, clearName);
}

void FileWindow::showError(std::uint32_t bodyId, const std::string& name)
{
    char text[kMaxPathText + 256];
    std::snprintf(text, sizeof text, getMessageText(bodyId).c_str(), plainText(name).c_str());
    const std::uint32_t title =
        bodyId == REQ_BAD_IMAGE_TXT_NOT_TOVRA_FILE ? REQ_BAD_IMAGE_TITLE : REQ_FILEREQ_ERROR_TITLE;
    RequesterText(text, int(bodyId & 0xFFFF), 0, 0, 0, BUTTON_OK, title,
                  {{REQ_X, 190}, {REQ_Y, 130}, {REQ_ICON, errorIconPicture()}});
}

void FileWindow::acceptFile(const std::string& name)
{
    fileRequesterPath() = name;
    gResult = 1;
}

int FileWindow::resolveTypedPath(const std::string& typed)
{
    Core::TraceScope scope("FileWindow::resolveTypedPath");
    if (typed.empty())
        return 2;
    // A typed device name is the location itself, when it is one of the
    // requester's drives.
    if (isDeviceName(typed)) {
        const std::size_t d = GetMatchingDrive(typed);
        if (d >= drives.size())
            return 2;
        currentDrive = d;
        setDevice(typed);
        fileRequesterPath() = typed;
        showStatusLine(currentPathLine(device, typed));
        return 24;
    }
    if (isDeviceRoot())
        return 24;
    if (startsWithNoCase(typed, "http://") || startsWithNoCase(typed, "https://")) {
        deviceCommand* web = nullptr;
        try {
            web = MakeDevice(typed, nullptr);
        } catch (const GError&) {
            web = nullptr;
        }
        const bool opened =
            web != nullptr && deviceCommand::Open(web, typed, saveMode ? kOpenCreate : kOpenRead, false);
        if (web != nullptr) {
            web->Close();
            delete web;
        }
        if (!opened) {
            setStatus(MSG_FILE_DOESNOT_EXIST_OR_NOT_DUMP_FILE, typed);
            return 0;
        }
        fileRequesterPath() = typed;
        showStatusLine(currentPathLine(device, typed));
        return 24;
    }
    if (!hasDelimiter(typed))
        return 16;
    std::string path;
    const bool unc = isUncPath(typed);
    if ((typed.size() >= 2 && typed[1] == ':') || unc ||
        Filesystem::isValidIdentifier(ExtLib::utf8StringToUcs2(typed.substr(0, typed.find('\\'))))) {
        path = typed;
    } else if (typed[0] == '\\') {
        const std::string& current = fileRequesterPath();
        const std::size_t slash = current.find('\\');
        path = (slash == std::string::npos ? current : current.substr(0, slash)) + typed;
    } else {
        path = directory() + typed;
    }
    SimplifyPath(path);
    if (!unc) {
        const std::size_t d = GetMatchingDrive(path);
        if (d >= drives.size())
            return 2;
        for (const std::string& root : drives[d].roots)
            if (startsWithNoCase(path, root)) {
                path = drives[d].roots.front() + path.substr(root.size());
                break;
            }
    }
    setDevice(path);
    std::string dir = path;
    bool endsWithDelimiter = false;
    removeTrailingFileName(dir, endsWithDelimiter);
    const auto isDirectory = [this](std::string name) {
        if (name.size() > 3 && name.back() == '\\')
            name.pop_back();
        if (name.size() == 3 && name[1] == ':')
            return device != nullptr && device->FindFirst(name);
        return device != nullptr && device->GetFileInfo(name) && (findBlock().attribute & 0x10) != 0;
    };
    if (dir.size() == 2 && dir[1] == ':') {
        if (GetMatchingDrive(dir) >= drives.size())
            return 2;
        dir += '\\';
    } else {
        ensureTrailingBackslash(dir);
        if (!isDirectory(dir))
            return 2;
    }
    int result = 8;
    if (endsWithDelimiter) {
        fileRequesterPath() = dir + currentFileMask();
    } else if (isDirectory(path)) {
        std::string listed = path;
        ensureTrailingBackslash(listed);
        fileRequesterPath() = listed + currentFileMask();
    } else if (saveMode) {
        fileRequesterPath() = path;
        result = 24;
    } else {
        addDefaultExtension(path);
        std::uint64_t size = 0;
        if (device != nullptr && device->GetFileInfo(path))
            size = findBlock().size;
        if (size != 0 && isImageFile(path, size)) {
            fileRequesterPath() = path;
            result = 24;
        } else {
            setStatus(MSG_FILE_DOESNOT_EXIST_OR_NOT_DUMP_FILE, path);
            fileRequesterPath() = dir + currentFileMask();
        }
    }
    showStatusLine(currentPathLine(device, fileRequesterPath()));
    return result;
}

bool FileWindow::enterEntry(ListItem* row)
{
    if (row == nullptr)
        return false;
    const std::string name = plainName(row);
    if (row->group == kDirectoryGroup) {
        relist(directory() + name + "\\" + currentFileMask(), true);
        return false;
    }
    if (saveMode || isDeviceRoot()) {
        acceptFile(isDeviceRoot() ? fileRequesterPath() : directory() + name);
        return false;
    }
    const std::string full = directory() + name;
    std::uint64_t size = 0;
    if (device != nullptr && device->GetFileInfo(full))
        size = findBlock().size;
    if (isImageFile(full, size)) {
        acceptFile(full);
        return false;
    }
    showError(REQ_BAD_IMAGE_TXT_NOT_TOVRA_FILE, name);
    return true;
}

void FileWindow::editNameAgain()
{
    if (gResult == kNoRequesterAnswer && nameBox.open)
        nameBox.BeginEdit(0);
}

void FileWindow::enterTypedName()
{
    const std::string typed = nameBox.GetText();
    if (typed.empty() && isDeviceRoot()) {
        acceptFile(fileRequesterPath());
        return;
    }
    ListItem* match = nullptr;
    if (!typed.empty() && !hasDelimiter(typed))
        for (ListItem* r = list.firstItem; r != nullptr && match == nullptr; r = r->next)
            if (strcasecmp(plainName(r).c_str(), typed.c_str()) == 0)
                match = r;
    if (match != nullptr && (match->group == kDirectoryGroup || !isDeviceRoot())) {
        if (enterEntry(match))
            editNameAgain();
        return;
    }
    switch (resolveTypedPath(typed)) {
    case 8:
        GetFileList(fileRequesterPath(), true);
        break;
    case 24:
        gResult = 1;
        break;
    case 16: {
        std::string full = directory() + typed;
        if (saveMode) {
            if (typeIndex >= 1 && typeIndex <= 4)
                addDefaultExtension(full);
            std::string asDirectory = full;
            const bool existingDirectory =
                device != nullptr && device->GetFileInfo(asDirectory) && (findBlock().attribute & 0x10) != 0;
            if (!existingDirectory)
                acceptFile(full);
        } else {
            std::uint64_t size = 0;
            if (device != nullptr && device->GetFileInfo(full))
                size = findBlock().size;
            if (size != 0 && isImageFile(full, size))
                acceptFile(full);
            else {
                showError(REQ_FILEREQ_ERROR_TXT_BAD_IMAGE, typed);
                editNameAgain();
            }
        }
        break;
    }
    case 2:
        RequesterMsg(REQ_FILEREQ_ERROR_TXT_BAD_DRIVE_OR_DIR, 0, 0, 0, BUTTON_OK, REQ_FILEREQ_ERROR_TITLE,
                     {{REQ_X, 190}, {REQ_Y, 130}, {REQ_WIDTH, 310}});
        editNameAgain();
        break;
    default:
        break;
    }
}

void FileWindow::startNewFolder()
{
    if (isDeviceRoot()) {
        RequesterMsg(REQ_BAD_DIR_TXT_CANNOT_CREATE_DIR_ON_RDONLYMEDIA, 0, 0, 0, BUTTON_OK, REQ_BAD_DIR_TITLE,
                     {{REQ_X, 190}, {REQ_Y, 130}, {REQ_ICON, errorIconPicture()}});
        return;
    }
    if (folderBox != nullptr)
        return;
    folderRow = ListView::AddItem(&list, "|I21 |c06ZZZZZZZZ", 0, {{LVI_GROUP, kDirectoryGroup}});
    if (folderRow == nullptr)
        return;
    ListView::SelectItem(&list, folderRow, true);
    ListView::Redraw(&list);
    folderBox = std::make_unique<InputBox>();
    const int y = list.y + list.clientY + std::max(0, int(list.totalHeight) - folderRow->height - list.scrollOffset);
    InputBox::Open(folderBox.get(), 0,
                   {{CTL_WIDTH, 140},
                    {CTL_HEIGHT, 13},
                    {CTL_X, list.x + list.clientX + 30},
                    {CTL_Y, y},
                    {CTL_PARENT, static_cast<System*>(this)},
                    {CTL_ID, 14},
                    {IBT_MAXCHARS, 255}});
    folderBox->BeginEdit(0);
}

void FileWindow::closeNewFolder()
{
    if (folderBox == nullptr)
        return;
    InputBox::Close(folderBox.get());
    folderBox.reset();
    folderRow = nullptr;
    GetFileList(fileRequesterPath(), false);
}

void FileWindow::finishNewFolder()
{
    const std::string name = folderBox->GetText();
    if (name.empty())
        return;
    if (name.find_first_of(" \\/:*?\"<>|") != std::string::npos) {
        RequesterMsg(REQ_BAD_DIR_TXT_BAD_CHAR, 0, 0, 0, BUTTON_OK, REQ_BAD_DIR_TITLE,
                     {{REQ_X, 190}, {REQ_Y, 130}, {REQ_ICON, errorIconPicture()}});
        return;
    }
    if (device == nullptr || !device->MakeDirectory(directory() + name)) {
        RequesterMsg(REQ_BAD_DIR_TXT_BAD_NAME, 0, 0, 0, BUTTON_OK, REQ_BAD_DIR_TITLE,
                     {{REQ_X, 190}, {REQ_Y, 130}, {REQ_ICON, errorIconPicture()}});
        return;
    }
    closeNewFolder();
}

void FileWindow::typeChanged(int index)
{
    typeIndex = index;
    const TypeEntry& entry = index < typeCount() ? kTypes[index] : kAllFiles;
    currentFileMask() = entry.mask;
    if (!isDeviceRoot())
        GetFileList(directory() + currentFileMask(), false);
}

void FileWindow::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    switch (code) {
    case Msg::kSpecialKeyDown:
        if (param == Key::kEscape) {
            if (folderBox != nullptr)
                closeNewFolder();
            else
                gResult = 0;
            return;
        }
        if (param == Key::kTab)
            return;
        if (sender == &nameBox &&
            ((param >= Key::kHome && param <= Key::kPageDown) || param == Key::kUp || param == Key::kDown)) {
            focusControl(list);
            SendMsg(this, &list, Msg::kSpecialKeyDown, param, true);
            return;
        }
        break;
    case Msg::kValue:
        if (sender == &driveList) {
            const std::size_t d = std::size_t(param);
            if (d < drives.size()) {
                currentDrive = d;
                std::string root = drives[d].roots.front();
                setDevice(root);
                if (isDeviceName(root)) {
                    GetFileList(root, true);
                } else {
                    ensureTrailingBackslash(root);
                    relist(root + currentFileMask(), true);
                }
            }
            return;
        }
        if (sender == &typeList) {
            typeChanged(int(param));
            return;
        }
        break;
    case Msg::kButtonUp:
        if (sender == &upButton) {
            if (!isDeviceRoot())
                relist(directory() + "..\\" + currentFileMask(), true);
            return;
        }
        if (sender == &cancelButton) {
            gResult = 0;
            return;
        }
        if (sender == &folderButton) {
            startNewFolder();
            return;
        }
        if (sender == &openButton) {
            if (nameBox.GetText()[0] != '\0' || isDeviceRoot())
                enterTypedName();
            else
                enterEntry(list.cursorItem);
            return;
        }
        break;
    case Msg::kKeyDown:
        if (sender == &list && param >= 32 && param < 256) {
            nameBox.BeginEdit(std::uint16_t(param));
            return;
        }
        if (sender == &nameBox) {
            const std::string typed = nameBox.GetText();
            if (description != nullptr && !saveMode)
                description->SetText("");
            if (!typed.empty() && !hasDelimiter(typed)) {
                ListItem* found = nullptr;
                for (ListItem* r = list.firstItem; r != nullptr && found == nullptr; r = r->next)
                    if (startsWithNoCase(plainName(r), typed))
                        found = r;
                if (found != nullptr)
                    ListView::SelectItem(&list, found, true);
            }
            return;
        }
        break;
    case Msg::kEntered:
        if (folderBox != nullptr && sender == folderBox.get()) {
            finishNewFolder();
            return;
        }
        if (sender == &nameBox) {
            enterTypedName();
            return;
        }
        break;
    case Msg::kSelectItem:
        if (sender == &list) {
            enterEntry(reinterpret_cast<ListItem*>(std::uintptr_t(param)));
            return;
        }
        break;
    case Msg::kHiliteItem:
        if (sender == &list) {
            const auto* row = reinterpret_cast<const ListItem*>(std::uintptr_t(param));
            if (row == nullptr || row->group == kDirectoryGroup || isDeviceRoot())
                return;
            showDescriptionOf(plainName(row));
            // A file reached by keys is named, not taken.
            if (list.fileListKeys != 0)
                nameBox.SetText(plainName(row).c_str(), true);
            return;
        }
        break;
    default:
        break;
    }
    Window::OnMessage(sender, code, param);
}

std::string listingDateFormat(const CountryInfo* locale)
{
    if (locale == nullptr)
        return kFallbackDateFormat;
    const std::string date = formatText(locale->dateSeparator);
    const std::string time = formatText(locale->timeSeparator);
    std::string format = locale->dateFormat == 1   ? "%d" + date + "%m" + date + "%Y"
                         : locale->dateFormat == 2 ? "%Y" + date + "%m" + date + "%d"
                                                   : "%m" + date + "%d" + date + "%Y";
    format += (locale->timeFormat == 1 ? " %H" : " %I") + time + "%M" + time + "%S";
    if (locale->timeFormat != 1)
        format += " %p";
    return format;
}

int FileReq(bool saveMode, const char* title, std::string& path, ClonePoint* point, TransferOption option,
            ClonePoint* other, bool spanFiles)
{
    Core::TraceScope scope("FileReq");
    if (uiState().root == nullptr)
        return 0;
    auto window = std::make_unique<FileWindow>(saveMode, point, option, other);
    window->spanFiles = spanFiles;
    UiState& ui = uiState();
    ++ui.requesterNesting;
    struct Nesting {
        ~Nesting() { --uiState().requesterNesting; }
    } nesting;
    FileWindow& w = *window;
    Window::Open(&w, 0,
                 {{CTL_WIDTH, 435},
                  {CTL_HEIGHT, 365},
                  {CTL_X, 120},
                  {CTL_Y, 50},
                  {CTL_TITLE, title != nullptr ? title : ""},
                  {WIN_MODAL, 1}});
    printMessage(&w, 15, 3, FILEREQ_TXT_LOOK_IN);
    printMessage(&w, 15, 232, FILEREQ_TXT_FILENAME);
    printMessage(&w, 15, 258, FILEREQ_TXT_FILES_OF_TYPE);
    System* const parent = &w;
    w.usable = Cycle::Open(&w.driveList, 0,
                           {{CTL_WIDTH, 215},
                            {CTL_HEIGHT, 22},
                            {CTL_X, 95},
                            {CTL_Y, 1},
                            {CTL_PARENT, parent},
                            {CTL_ID, 3},
                            {CTL_HOTKEYMSG, unsigned(FILEREQ_DIRVIEW_HKEY)},
                            {CYT_LISTHEIGHT, 104},
                            {CTL_TITLEMSG, unsigned(FILEREQ_DIRVIEW_TITLE)}});
    static const std::int32_t kColumnTitles[] = {int(FILEREQ_TXT_NAME), int(FILEREQ_TXT_SIZE), int(FILEREQ_TXT_DATE),
                                                 0};
    static const std::int32_t kColumnWidths[] = {150, 80, 140, 0};
    w.usable = ListView::Open(&w.list, 0,
                              {{CTL_WIDTH, 375},
                               {CTL_HEIGHT, 200},
                               {CTL_X, 15},
                               {CTL_Y, 25},
                               {CTL_PARENT, parent},
                               {CTL_ID, 8},
                               {LVT_SORTUP, 1},
                               {LVT_PATHLIST, 1},
                               {LVT_COLTITLES, kColumnTitles},
                               {LVT_COLWIDTHS, kColumnWidths},
                               {CTL_TITLEMSG, unsigned(FILEREQ_TXT_LISTVIEW)}}) &&
               w.usable;
    w.usable = InputBox::Open(&w.nameBox, 0,
                              {{CTL_WIDTH, 185},
                               {CTL_HEIGHT, 18},
                               {CTL_X, 115},
                               {CTL_Y, 230},
                               {CTL_PARENT, parent},
                               {CTL_ID, 1},
                               {IBT_MAXCHARS, 255},
                               {IBT_FILTER, 1},
                               {IBT_NAMEFILTER, 1},
                               {CTL_HOTKEYMSG, unsigned(FILEREQ_FILENAME_HKEY)}}) &&
               w.usable;
    w.usable = Cycle::Open(&w.typeList, 0,
                           {{CTL_WIDTH, 185},
                            {CTL_HEIGHT, 22},
                            {CTL_X, 115},
                            {CTL_Y, 256},
                            {CTL_PARENT, parent},
                            {CTL_ID, 9},
                            {CYT_LISTHEIGHT, 78},
                            {CTL_HOTKEYMSG, unsigned(FILEREQ_FILES_OF_TYPE_HKEY)}}) &&
               w.usable;
    w.usable = Button::Open(&w.cancelButton, 0,
                            {{CTL_WIDTH, 70},
                             {CTL_HEIGHT, 21},
                             {CTL_X, 320},
                             {CTL_Y, 256},
                             {CTL_PARENT, parent},
                             {CTL_ID, 7},
                             {CTL_TITLEMSG, unsigned(BUTTON_CANCEL)},
                             {CTL_HOTKEYMSG, unsigned(BUTTON_CANCEL_HKEY)}}) &&
               w.usable;
    w.usable = Button::Open(&w.openButton, 0,
                            {{CTL_WIDTH, 70},
                             {CTL_HEIGHT, 21},
                             {CTL_X, 320},
                             {CTL_Y, 230},
                             {CTL_PARENT, parent},
                             {CTL_ID, 6},
                             {CTL_TITLEMSG, unsigned(saveMode ? BUTTON_SAVE : BUTTON_OPEN)},
                             {CTL_HOTKEYMSG, unsigned(saveMode ? BUTTON_SAVE_HKEY : BUTTON_OPEN_HKEY)}}) &&
               w.usable;
    w.usable = Button::Open(&w.folderButton, 0,
                            {{CTL_WIDTH, 36},
                             {CTL_HEIGHT, 21},
                             {CTL_X, 354},
                             {CTL_Y, 1},
                             {CTL_PARENT, parent},
                             {CTL_ID, 13},
                             {CTL_SYMBOL, 12}}) &&
               w.usable;
    w.usable = Button::Open(&w.upButton, 0,
                            {{CTL_WIDTH, 36},
                             {CTL_HEIGHT, 21},
                             {CTL_X, 317},
                             {CTL_Y, 1},
                             {CTL_PARENT, parent},
                             {CTL_ID, 4},
                             {CTL_SYMBOL, 11},
                             {CTL_HOTKEYMSG, unsigned(FILEREQ_ONE_DIRECTORY_UP_HKEY)}}) &&
               w.usable;
    if (point == nullptr) {
        printMessage(&w, 15, 279, FILEREQ_TXT_IMAGE_FILE_DESC);
        w.description = std::make_unique<ScrollableInputBox>();
        w.usable = ScrollableInputBox::Open(w.description.get(), 0,
                                            {{CTL_WIDTH, 375},
                                             {CTL_X, 15},
                                             {CTL_Y, 295},
                                             {CTL_PARENT, parent},
                                             {CTL_ID, 2},
                                             {SIBT_LINES, 3},
                                             {CTL_HOTKEYMSG, unsigned(FILEREQ_IMAGE_FILE_DESC_HKEY)}}) &&
                   w.usable;
        w.description->SetText("");
        w.description->SetReadOnly(!saveMode);
    }
    const auto close = [&w]() {
        if (w.description != nullptr)
            ScrollableInputBox::Close(w.description.get());
        if (w.folderBox != nullptr)
            InputBox::Close(w.folderBox.get());
        InputBox::Close(&w.nameBox);
        Cycle::Close(&w.driveList);
        Cycle::Close(&w.typeList);
        Button::Close(&w.upButton);
        Button::Close(&w.openButton);
        Button::Close(&w.folderButton);
        Button::Close(&w.cancelButton);
        ListView::FreeItems(&w.list);
        ListView::Close(&w.list);
        Window::Close(&w);
    };
    if (!w.usable) {
        close();
        return 0;
    }

    // The drives: the local ones (or the peer's), then the optical and tape
    // drives.
    if (deviceCommand* local = MakeDevice("", nullptr)) {
        w.addDrives(*local);
        delete local;
    }
    if (IsRemote(other) == nullptr) {
        for (const char* name : {"@CD", "@MT"}) {
            deviceCommand* extra = nullptr;
            try {
                extra = deviceCommand::makeDevice(1, name, nullptr, nullptr);
            } catch (const GError&) {
                extra = nullptr;
            }
            if (extra != nullptr) {
                w.addDrives(*extra);
                delete extra;
            }
        }
    }
    std::stable_sort(w.drives.begin(), w.drives.end(), [](const FileDrive& a, const FileDrive& b) {
        return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    for (const FileDrive& drive : w.drives) {
        const DriveKind kind = kindOf(drive.kind);
        const std::string typeText = kind.text != 0 ? getMessageText(kind.text) : std::string();
        char text[kMaxPathText + 64];
        std::snprintf(text, sizeof text, "|I%d %s%s%s", kind.icon, plainText(drive.name).c_str(),
                      drive.name.empty() ? "" : " ", typeText.c_str());
        Cycle::AddItem(&w.driveList, text);
    }
    for (int i = 0; i < w.typeCount(); ++i)
        Cycle::AddItemMsg(&w.typeList, kTypes[i].text);
    Cycle::AddItemMsg(&w.typeList, kAllFiles.text);
    w.typeIndex = 1;
    currentFileMask() = kTypes[1].mask;
    if (w.typeList.dropDown() != nullptr && w.typeList.dropDown()->firstItem != nullptr)
        Cycle::SetCurrent(&w.typeList, w.typeList.dropDown()->firstItem->next);

    if (w.drives.empty()) {
        close();
        ShowErrorMessage(int(ERROR_NO_IMAGE_LOCATIONS_AVAILABLE));
        return 0;
    }

    // The starting directory and name.
    std::string dir;
    std::string name;
    if (path.find(':') != std::string::npos) {
        const char* last = PathFindLastDelimiter(path.c_str(), kPathSeparators | kPathColon);
        const std::size_t cut = std::size_t(last - path.c_str());
        dir = path.substr(0, cut + 1);
        name = path.substr(cut + 1);
        if (dir.size() == 2 && dir[1] == ':')
            dir += '\\';
    } else {
        char cwd[kMaxPathText + 1] = {};
        if (GetCwd(cwd, sizeof cwd) && cwd[0] != '\0')
            cwd[0] = char(std::tolower(static_cast<unsigned char>(cwd[0])));
        dir = cwd;
        if (w.GetMatchingDrive(dir) >= w.drives.size()) {
            const FileDrive* fallback = &w.drives.front();
            for (const FileDrive& d : w.drives)
                if (d.kind == 1 || d.kind == 4 || d.kind == 6 || d.kind == 8) {
                    fallback = &d;
                    break;
                }
            dir = fallback->roots.front();
        }
        name = path;
    }
    if (!isDeviceName(dir))
        ensureTrailingBackslash(dir);
    if (dir.size() < 5 && !isDeviceName(dir) && w.GetMatchingDrive(dir) >= w.drives.size())
        dir = "c:\\";
    std::string start = isDeviceName(dir) ? dir : dir + currentFileMask();
    const std::size_t d = w.GetMatchingDrive(start);
    if (d < w.drives.size() && !isUncPath(start)) {
        for (const std::string& root : w.drives[d].roots)
            if (startsWithNoCase(start, root)) {
                start = w.drives[d].roots.front() + start.substr(root.size());
                break;
            }
    }
    w.setDevice(start);
    w.nameBox.SetText(name.c_str(), true);
    w.GetFileList(start, false);
    gResult = kNoRequesterAnswer;
    const std::uint32_t saved = SaveUpdateState(ui.root);
    FlushKeyboard();
    Utilities::ConfigurationRef store = settings();
    try {
        for (;;) {
            while (gResult == kNoRequesterAnswer)
                IdleTick();
            if (!saveMode || gResult != 1 || w.description == nullptr)
                break;
            const std::string text = w.description->GetText();
            if (text.size() < kDescriptionLimit) {
                // The engine keeps it and gives it to its image; the setting
                // holds it whatever the engine's image took.
                CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
                if (engine != nullptr)
                    engine->setTovDescription(text);
                if (store)
                    store.set(Utilities::Keys::kImageFileDescription, text);
                break;
            }
            char body[256];
            std::snprintf(body, sizeof body, getMessageText(ERROR_IMAGE_DESCRIPTION_TOO_LONG).c_str(),
                          int(kDescriptionLimit));
            RequesterText(body, 618, 0, 0, 0, BUTTON_OK, REQ_FILEREQ_ERROR_TITLE,
                          {{REQ_X, 190}, {REQ_Y, 130}, {REQ_ICON, errorIconPicture()}});
            gResult = kNoRequesterAnswer;
            w.description->BeginEdit(false);
        }
    } catch (...) {
        RestoreUpdateState(ui.root, saved);
        close();
        throw;
    }
    RestoreUpdateState(ui.root, saved);

    std::string chosen = fileRequesterPath();
    while (!chosen.empty() && chosen.back() == ' ')
        chosen.pop_back();
    if (saveMode && gResult == 1 && chosen.size() > 1 && chosen[1] == ':' &&
        std::isalpha(static_cast<unsigned char>(chosen[0])) && IsRemote(other) == nullptr)
        removeBlanksFromName(chosen);
    if (saveMode && gResult != 1 && store)
        store.set(Utilities::Keys::kImageFileDescription, std::string());
    if (gResult == 1) {
        const char* afterColon = std::strrchr(chosen.c_str(), ':');
        const std::string tail = afterColon != nullptr ? afterColon + 1 : chosen;
        if (tail.find('.') == std::string::npos && !isDeviceName(chosen))
            addDefaultExtension(chosen);
        path = chosen;
    }
    const int result = gResult == 1 ? 1 : 0;
    close();
    gResult = kNoRequesterAnswer;
    return result;
}

} // namespace Tovra
