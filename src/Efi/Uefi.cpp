#include "Efi/Uefi.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Efi/EfiDevicePath.h"
#include "Hal/Version/Version.h"
#include "Platform/ChildProcess.h"
#include "Platform/Error.h"
#include "Platform/File.h"
#include "Platform/FindFile.h"
#include "Platform/Handle.h"
#include "Platform/HostFiles.h"
#include "Platform/LogicalDrives.h"
#include "Platform/VolumeInformation.h"
#include "Platform/WindowsDirectory.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Process/Process.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Efi {

namespace {

using Utilities::Property;
using Utilities::PropertySet;

constexpr const char* kClassName = "Uefi";
constexpr std::uint64_t kReadBufferSize = 1024;

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)
[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(SBootVariables),
    TOVRA_REGISTER(SBootVariableIds),
    TOVRA_REGISTER(STimeout),
};
#undef TOVRA_REGISTER

// The places the boot-entry errors name: stored and shown as they are.
constexpr const char* kUefiSource = "src/Efi/uefi";
const Core::SourceLocation kDeleteCapturedAt(kUefiSource, 382);
const Core::SourceLocation kNoFreeIdAt(kUefiSource, 269);
const Core::SourceLocation kWriteVarAt(kUefiSource, 512);
const Core::SourceLocation kGenerateDataAt(kUefiSource, 600);

[[noreturn]] void raise(const Core::SourceLocation& location, const ErrorRef& error)
{
    throw Core::XRuntimeGeneric(location, error ? error : std::make_shared<Core::ErrorString>("UEFI variable"));
}

bool contains(const std::vector<std::uint16_t>& ids, std::uint16_t id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A saved entry from its own bytes, not the length an image claims for them.
EfiLoadOption savedOption(const Property& values, std::size_t i)
{
    const std::string bytes = values.getString(i);
    return EfiLoadOption(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> optionBytes(const EfiLoadOption& option)
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(option.totalLength()));
    if (!option.generateData(bytes.data(), bytes.size()))
        throw Core::XRuntimeGeneric(kGenerateDataAt,
                                    std::make_shared<Core::ErrorString>("Failed to generate boot entry data."));
    return bytes;
}

constexpr std::uint16_t kDuetStartId = 0x55AA;
constexpr std::size_t kDuetHeader = 16;
constexpr std::size_t kDuetRecordHead = 32;

void appendDuetRecord(std::vector<std::uint8_t>& out, std::uint16_t state, std::uint32_t attributes,
                      const Utilities::UUID& guid, const std::u16string& name, const std::vector<std::uint8_t>& value)
{
    const std::size_t at = out.size();
    out.resize(at + kDuetRecordHead + 2 * name.size() + 2 + value.size());
    std::uint8_t* p = out.data() + at;
    Core::storeLittleEndian16(p, kDuetStartId);
    Core::storeLittleEndian16(p + 2, state);
    Core::storeLittleEndian32(p + 4, attributes);
    Core::storeLittleEndian32(p + 8, static_cast<std::uint32_t>(2 * name.size() + 2));
    Core::storeLittleEndian32(p + 12, static_cast<std::uint32_t>(value.size()));
    Core::storeLittleEndian32(p + 16, guid.Data1);
    Core::storeLittleEndian16(p + 20, guid.Data2);
    Core::storeLittleEndian16(p + 22, guid.Data3);
    std::memcpy(p + 24, guid.Data4, 8);
    p += kDuetRecordHead;
    for (char16_t unit : name) {
        Core::storeLittleEndian16(p, static_cast<std::uint16_t>(unit));
        p += 2;
    }
    p += 2; // terminating zero, already zero
    if (!value.empty())
        std::memcpy(p, value.data(), value.size());
}

// "boot" in any case followed by four decimal digits.
bool isBootEntryName(const std::u16string& name)
{
    if (name.size() < 8)
        return false;
    static const char16_t kBoot[] = u"boot";
    for (std::size_t i = 0; i < 4; ++i) {
        char16_t unit = name[i];
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
        if (unit != kBoot[i])
            return false;
    }
    for (std::size_t i = 4; i < 8; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    }
    return true;
}

[[noreturn]] void raiseLastError(const Core::SourceLocation& location)
{
    throw Core::XRuntimeGeneric(location, std::make_shared<Core::ErrorWin32>(GetLastError()));
}

// The Windows folder of the running system, without a trailing "\\".
std::u16string windowsDirectory()
{
    WCHAR buffer[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::u16string(buffer, length);
}

bool isDirectory(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool opensForReading(const std::u16string& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The file's bytes into to, which is made anew or replaced.
void copyFile(const std::u16string& from, const std::u16string& to)
{
    HANDLE in = CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        raiseLastError(TOVRA_HERE);
    HANDLE out = CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        CloseHandle(in);
        SetLastError(code);
        raiseLastError(TOVRA_HERE);
    }
    std::vector<std::uint8_t> chunk(1 << 16);
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        DWORD put = 0;
        if (!ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!WriteFile(out, chunk.data(), got, &put, nullptr) || put != got) {
            if (put != got && GetLastError() == ERROR_SUCCESS)
                SetLastError(ERROR_DISK_FULL);
            ok = false;
            break;
        }
    }
    const DWORD code = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    if (!ok) {
        SetLastError(code);
        raiseLastError(TOVRA_HERE);
    }
}

// The folder with everything in it, existing files replaced.
void copyTree(const std::u16string& from, const std::u16string& to)
{
    if (!isDirectory(to) && !CreateDirectoryW(to.c_str(), nullptr))
        raiseLastError(TOVRA_HERE);
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((from + u"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return;
        raiseLastError(TOVRA_HERE);
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { FindClose(handle); }
    } closer{find};
    do {
        const std::u16string name(found.cFileName);
        if (name == u"." || name == u"..")
            continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            copyTree(from + u"\\" + name, to + u"\\" + name);
        else
            copyFile(from + u"\\" + name, to + u"\\" + name);
    } while (FindNextFileW(find, &found));
}

// The fallback loader's name for the processor the variable names.
std::u16string fallbackLoaderName()
{
    WCHAR buffer[64] = {};
    const DWORD length = GetEnvironmentVariableW(u"PROCESSOR_ARCHITECTURE", buffer, 64);
    if (length == 0 || length >= 64)
        return {};
    std::u16string architecture(buffer, length);
    for (char16_t& unit : architecture)
        if (unit >= u'a' && unit <= u'z')
            unit = static_cast<char16_t>(unit - u'a' + u'A');
    if (architecture == u"X86" || architecture == u"IA32")
        return u"BootIA32.efi";
    if (architecture == u"IA64")
        return u"BootIA64.efi";
    return u"Bootx64.efi";
}

// The listing bcdedit wrote: after the first line naming "dead-beef", the
// next line naming "path" names an ".exe".
bool enumeratedLoaderIsExe(const std::u16string& listing)
{
    // bcdedit's output handle may not be closed yet.
    HANDLE file = CreateFileW(listing.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (text.size() < (1u << 20) && ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0)
        text.append(chunk, got);
    CloseHandle(file);
    std::size_t at = text.find("dead-beef");
    if (at == std::string::npos)
        return false;
    at = text.find('\n', at);
    while (at != std::string::npos) {
        const std::size_t begin = at + 1;
        at = text.find('\n', begin);
        const std::string line = text.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        if (line.find("path") != std::string::npos)
            return line.find(".exe") != std::string::npos;
    }
    return false;
}

bool settingOr(const Utilities::SettingKey<bool>& key)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store ? store.get(key) : key.defaultValue();
}

} // namespace

Uefi::Uefi() : vars_(&EfiEnvironmentVariables::getInstance()) {}

Uefi::Uefi(EfiEnvironmentVariables& vars) : vars_(&vars) {}

Uefi::Uefi(EfiEnvironmentVariables& vars, const EntryTest& belongs) : vars_(&vars)
{
    Core::TraceScope scope(kClassName, "Uefi");
    if (!captureVars(captured_) || !captured_.contains(SBootVariables))
        return;
    const Property& values = captured_[SBootVariables];
    const Property& ids = captured_[SBootVariableIds];
    for (std::size_t i = 0; i < values.getCount() && i < ids.getCount(); ++i) {
        const EfiLoadOption option = savedOption(values, i);
        const std::uint16_t id = ids.getUInt16(i);
        if (option.isValid() && option.devicePath() && belongs(option)) {
            capturedIds_.push_back(id);
            if (position_ < 0)
                position_ = static_cast<std::int32_t>(otherIds_.size());
        } else {
            otherIds_.push_back(id);
        }
    }
}

bool Uefi::fixEfiBootSetting()
{
    return settingOr(Utilities::Keys::kUefiFixEFIBoot);
}

bool Uefi::disabledSetting()
{
    return settingOr(Utilities::Keys::kUefiDisable);
}

bool Uefi::pathRetargetSetting()
{
    return settingOr(Utilities::Keys::kUefiPathRetarget);
}

bool Uefi::isAvailable()
{
    return vars_->isUefiFirmware();
}

bool Uefi::captureVars(PropertySet& set)
{
    Core::TraceScope scope(kClassName, "captureVars");
    if (!isAvailable())
        return false;
    std::vector<std::vector<std::uint8_t>> entries;
    std::vector<std::uint16_t> kept;
    for (std::uint16_t id : readBootOrder()) {
        std::vector<std::uint8_t> bytes = readVar(generateBootOrderVariableName(id), kEfiGlobalVariableGuid);
        if (bytes.empty())
            continue;
        entries.push_back(std::move(bytes));
        kept.push_back(id);
    }
    Property values(SBootVariables,
                    Utilities::PropertyCount<Utilities::PropertyBinary>{static_cast<std::uint32_t>(entries.size())});
    Property ids(SBootVariableIds, Utilities::PropertyCount<std::uint16_t>{static_cast<std::uint32_t>(kept.size())});
    for (std::size_t i = 0; i < entries.size(); ++i) {
        values.setBinary(entries[i].data(), static_cast<std::uint32_t>(entries[i].size()), i);
        ids.setUInt16(kept[i], i);
    }
    set.replace(values);
    set.replace(ids);
    std::uint16_t timeout = 0;
    if (readUShort(u"Timeout", timeout))
        set.replace(Property(STimeout, static_cast<std::uint32_t>(timeout)));
    return true;
}

void Uefi::restoreVars(const PropertySet& source, const Retarget& retarget)
{
    Core::TraceScope scope(kClassName, "restoreVars");
    if (!isAvailable())
        return;
    for (std::uint16_t id : capturedIds_) {
        if (ErrorRef error = vars_->deleteVar(generateBootOrderVariableName(id), kEfiGlobalVariableGuid))
            raise(kDeleteCapturedAt, error);
    }

    const std::vector<std::uint16_t> before = readBootOrder();
    std::vector<std::uint16_t> order;
    for (std::uint16_t id : before) {
        if (!contains(capturedIds_, id))
            order.push_back(id);
    }

    // The live entries, so that a saved entry already present is not doubled.
    std::vector<std::vector<std::uint8_t>> present;
    for (std::uint16_t id : order)
        present.push_back(readVar(generateBootOrderVariableName(id), kEfiGlobalVariableGuid));

    std::vector<std::uint16_t> added;
    if (retarget && source.contains(SBootVariables)) {
        const Property& values = source[SBootVariables];
        std::vector<std::uint16_t> taken = order;
        for (std::size_t i = 0; i < values.getCount(); ++i) {
            EfiLoadOption option = savedOption(values, i);
            if (!option.isValid() || !option.devicePath() || !retarget(option))
                continue;
            std::vector<std::uint8_t> bytes = optionBytes(option);
            if (std::find(present.begin(), present.end(), bytes) != present.end())
                continue;
            const std::uint16_t id = freeId(taken);
            writeVar(generateBootOrderVariableName(id), bytes);
            present.push_back(std::move(bytes));
            added.push_back(id);
        }
    }

    if (added.empty() && order == before)
        return;
    std::size_t at = order.size();
    if (position_ >= 0)
        at = std::min(order.size(), static_cast<std::size_t>(position_));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    writeBootOrder(order);
}

std::uint16_t Uefi::nextFreeId(const std::vector<std::uint16_t>& ids)
{
    std::vector<bool> taken(0x10000);
    for (std::uint16_t id : ids)
        taken[id] = true;
    for (std::uint32_t id = 0; id < 0xFFFF; ++id) {
        if (!taken[id])
            return static_cast<std::uint16_t>(id);
    }
    throw Core::XRuntimeGeneric(kNoFreeIdAt,
                                std::make_shared<Core::ErrorString>("No available UEFI boot ID was available."));
}

std::uint16_t Uefi::freeId(std::vector<std::uint16_t>& taken)
{
    for (;;) {
        const std::uint16_t id = nextFreeId(taken);
        taken.push_back(id);
        if (readVar(generateBootOrderVariableName(id), kEfiGlobalVariableGuid).empty())
            return id;
    }
}

std::vector<std::uint8_t> Uefi::readVar(const std::u16string& name, const Utilities::UUID& guid)
{
    Core::TraceScope scope(kClassName, "readVar");
    std::vector<std::uint8_t> bytes(kReadBufferSize);
    std::uint64_t count = 0;
    if (vars_->readVar(name, guid, bytes.data(), bytes.size(), count) || count > bytes.size())
        count = 0;
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
}

bool Uefi::readUShort(const std::u16string& name, std::uint16_t& value)
{
    const std::vector<std::uint8_t> bytes = readVar(name, kEfiGlobalVariableGuid);
    if (bytes.empty())
        return false;
    value = bytes.size() >= 2 ? Core::loadLittleEndian16(bytes.data()) : 0;
    return true;
}

void Uefi::writeVar(const std::u16string& name, const std::vector<std::uint8_t>& bytes)
{
    Core::TraceScope scope(kClassName, "writeVar");
    if (ErrorRef error = vars_->writeVar(name, kEfiGlobalVariableGuid, bytes.data(), bytes.size()))
        raise(kWriteVarAt, error);
}

void Uefi::writeUShort(const std::u16string& name, std::uint16_t value)
{
    std::vector<std::uint8_t> bytes(2);
    Core::storeLittleEndian16(bytes.data(), value);
    writeVar(name, bytes);
}

void Uefi::writeBootOrder(const std::vector<std::uint16_t>& ids)
{
    Core::TraceScope scope(kClassName, "writeBootOrder");
    std::vector<std::uint8_t> bytes(ids.size() * 2);
    for (std::size_t i = 0; i < ids.size(); ++i)
        Core::storeLittleEndian16(bytes.data() + 2 * i, ids[i]);
    writeVar(u"BootOrder", bytes);
}

std::vector<std::uint16_t> Uefi::readBootOrder()
{
    const std::vector<std::uint8_t> bytes = readVar(u"BootOrder", kEfiGlobalVariableGuid);
    std::vector<std::uint16_t> ids;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        ids.push_back(Core::loadLittleEndian16(bytes.data() + i));
    return ids;
}

void Uefi::writeLoadOption(std::uint16_t id, const EfiLoadOption& option)
{
    writeVar(generateBootOrderVariableName(id), optionBytes(option));
}

void Uefi::addBootEntry(const std::shared_ptr<Disk::PartitionNode>& partition, const std::u16string& file,
                        const std::u16string& description, const std::u16string& options)
{
    Core::TraceScope scope(kClassName, "addBootEntry");
    const EfiDevicePath path(partition, file);
    const EfiDevicePath windowsDirectory(!options.empty());
    const EfiLoadOption option(description, path, options, windowsDirectory);
    if (!path.isValid() || !option.isValid())
        return;
    std::vector<std::uint16_t> order = readBootOrder();
    std::vector<std::uint16_t> taken = order;
    const std::uint16_t id = freeId(taken);
    writeLoadOption(id, option);
    order.push_back(id);
    writeBootOrder(order);
}

bool Uefi::mayFixRunningSystem(std::int32_t disk)
{
    if (!Hal::isWindowsPE())
        return false;
    const Disk::DiskDriveRef boot = Disk::getOsBootDrive();
    return boot && boot->getUserInterfaceId() == disk;
}

int Uefi::copyBootFiles(char letter, std::int32_t disk)
{
    Core::TraceScope scope(kClassName, "copyBootFiles");
    if (!isAvailable() || !mayFixRunningSystem(disk))
        return 1;
    const std::u16string system = windowsDirectory();
    const std::u16string boot = system + u"\\Boot\\EFI";
    if (system.empty() || !opensForReading(boot + u"\\bootmgfw.efi"))
        return 1;
    const std::u16string root = std::u16string(1, static_cast<char16_t>(letter)) + u":";
    for (const char16_t* folder : {u"\\EFI", u"\\EFI\\Microsoft"})
        if (!isDirectory(root + folder) && !CreateDirectoryW((root + folder).c_str(), nullptr))
            raiseLastError(TOVRA_HERE);
    copyTree(boot, root + u"\\EFI\\Microsoft\\Boot");
    const std::u16string fallback = fallbackLoaderName();
    if (!fallback.empty()) {
        if (!isDirectory(root + u"\\BOOT") && !CreateDirectoryW((root + u"\\BOOT").c_str(), nullptr))
            raiseLastError(TOVRA_HERE);
        copyFile(boot + u"\\bootmgfw.efi", root + u"\\BOOT\\" + fallback);
    }
    return 0;
}

int Uefi::fixEFIBoot(const std::u16string& loaderPath, char letter, std::int32_t disk)
{
    Core::TraceScope scope(kClassName, "fixEFIBoot");
    if (!isAvailable() || !mayFixRunningSystem(disk))
        return 1;
    const std::u16string system = windowsDirectory();
    if (system.empty())
        return 1;
    const std::u16string bcdedit = system + u"\\system32\\bcdedit.exe ";
    constexpr std::int64_t kNotStarted = -2;
    const auto run = [&](const std::u16string& arguments, const std::u16string& output = {}) -> std::int64_t {
        std::uint32_t code = 0;
        const bool ended = output.empty()
                               ? Utilities::runProcess(bcdedit + arguments, true, INFINITE, code)
                               : Utilities::runProcessWithOutput(bcdedit + arguments, output, true, INFINITE, code);
        return ended ? static_cast<std::int64_t>(static_cast<std::int32_t>(code)) : kNotStarted;
    };
    // The code of the first command that does not end with 0, else 0.
    const auto runAll = [&](const std::vector<std::u16string>& commands) -> std::int64_t {
        for (const std::u16string& command : commands)
            if (const std::int64_t code = run(command); code != 0)
                return code;
        return 0;
    };
    // A bcdedit that cannot be started has done nothing.
    const auto answer = [](std::int64_t code) { return code == kNotStarted ? 1 : static_cast<int>(code); };

    if (const std::int64_t code = runAll({fixEfiBootSetting() ? u"/set {fwbootmgr} displayorder {bootmgr} /addfirst"
                                                              : u"/set {fwbootmgr} displayorder {bootmgr} /addlast",
                                          u"/set {bootmgr} path " + loaderPath});
        code != 0)
        return answer(code);
    if (letter == 'c')
        return -1;
    std::vector<std::u16string> commands = {u"/set {bootmgr} device partition=" +
                                            std::u16string(1, static_cast<char16_t>(letter)) + u":"};
    if (const char windows = findWindowsDriveLetter(); windows != 0) {
        const std::u16string target(1, static_cast<char16_t>(windows));
        commands.push_back(u"/set {default} device partition=" + target + u":");
        commands.push_back(u"/set {default} osdevice partition=" + target + u":");
    }
    if (const std::int64_t code = runAll(commands); code != 0)
        return answer(code);
    const std::u16string output = system + u"\\temp\\output.txt";
    const std::u16string object = u"{e217309d-dead-beef-a315-001372be0d01}";
    std::int64_t code = run(u"/enum " + object, output);
    if (code == 0 && enumeratedLoaderIsExe(output))
        code = run(u"/set " + object + u" path \\windows\\system32\\boot\\winload.efi");
    DeleteFileW(output.c_str());
    return answer(code);
}

char Uefi::findWindowsDriveLetter()
{
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (letter == 'x')
            continue;
        const std::u16string path =
            std::u16string(1, static_cast<char16_t>(letter)) + u":\\windows\\system32\\winload.efi";
        if (opensForReading(path))
            return letter;
    }
    return 0;
}

bool Uefi::rewriteDuetRecords(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output)
{
    output.clear();
    std::vector<std::uint8_t> bootOrder;
    std::size_t at = 0;
    while (at + kDuetRecordHead <= input.size()) {
        const std::uint8_t* p = input.data() + at;
        if (Core::loadLittleEndian16(p) != kDuetStartId)
            break;
        const std::uint64_t nameSize = Core::loadLittleEndian32(p + 8);
        const std::uint64_t dataSize = Core::loadLittleEndian32(p + 12);
        if (nameSize + dataSize > input.size() - at - kDuetRecordHead)
            break;
        at += kDuetRecordHead + static_cast<std::size_t>(nameSize + dataSize);
        if ((p[2] & 2) == 0)
            continue;
        std::u16string name;
        for (std::size_t i = 0; i + 1 < nameSize; i += 2) {
            const char16_t unit = static_cast<char16_t>(Core::loadLittleEndian16(p + kDuetRecordHead + i));
            if (unit != 0)
                name.push_back(unit);
        }
        Utilities::UUID guid{};
        guid.Data1 = Core::loadLittleEndian32(p + 16);
        guid.Data2 = Core::loadLittleEndian16(p + 20);
        guid.Data3 = Core::loadLittleEndian16(p + 22);
        std::memcpy(guid.Data4, p + 24, 8);
        const std::vector<std::uint8_t> value = readVar(name, guid);
        if (name == u"BootOrder")
            bootOrder = value;
        if (isBootEntryName(name))
            continue;
        appendDuetRecord(output, Core::loadLittleEndian16(p + 2), Core::loadLittleEndian32(p + 4), guid, name, value);
    }
    for (std::size_t i = 0; i + 1 < bootOrder.size(); i += 2) {
        const std::u16string name = generateBootOrderVariableName(Core::loadLittleEndian16(bootOrder.data() + i));
        const std::vector<std::uint8_t> value = readVar(name, kEfiGlobalVariableGuid);
        if (!value.empty())
            appendDuetRecord(output, 0x007F, 7, kEfiGlobalVariableGuid, name, value);
    }
    if (output.size() > input.size()) {
        output.clear();
        return false;
    }
    output.resize(input.size(), 0xFF);
    return true;
}

void Uefi::syncDuetVariables()
{
    Core::TraceScope scope(kClassName, "syncDuetVariables");
    const DWORD drives = GetLogicalDrives();
    std::u16string root;
    for (char16_t letter = u'A'; letter <= u'Z' && root.empty(); ++letter) {
        if ((drives & (DWORD{1} << (letter - u'A'))) == 0)
            continue;
        const std::u16string candidate = std::u16string(1, letter) + u":\\";
        WCHAR label[261] = {};
        if (GetVolumeInformationW(candidate.c_str(), label, 261, nullptr, nullptr, nullptr, nullptr, 0) &&
            std::u16string(label) == u"EFI_DUET")
            root = candidate;
    }
    if (root.empty())
        return;
    const std::u16string path = root + u"efivar.bin";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(kDuetHeader) &&
        size.QuadPart <= LONGLONG{0x7FFFFFFF}) {
        std::vector<std::uint8_t> input(static_cast<std::size_t>(size.QuadPart) - kDuetHeader);
        std::vector<std::uint8_t> output;
        LARGE_INTEGER offset{};
        offset.QuadPart = static_cast<LONGLONG>(kDuetHeader);
        DWORD done = 0;
        if (SetFilePointerEx(file, offset, nullptr, FILE_BEGIN) &&
            ReadFile(file, input.data(), static_cast<DWORD>(input.size()), &done, nullptr) && done == input.size() &&
            rewriteDuetRecords(input, output) && SetFilePointerEx(file, offset, nullptr, FILE_BEGIN))
            WriteFile(file, output.data(), static_cast<DWORD>(output.size()), &done, nullptr);
    }
    CloseHandle(file);
}

} // namespace Tovra::Efi
