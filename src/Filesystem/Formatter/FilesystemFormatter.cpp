#include "Filesystem/Formatter/FilesystemFormatter.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceLocker.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/Neutral/FilesystemServices.h"
#include "Filesystem/Fat/FatFormatFacet.h"
#include "Filesystem/Neutral/FilesystemFacets.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"
#include "Platform/ChildProcess.h"
#include "Platform/File.h"
#include "Utilities/ConfigurationServer.h"
#include "Win32/Win32File.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "FilesystemFormatter";
constexpr std::int32_t kFormatLockLevel = 2;
constexpr std::size_t kFatHarvestLength = 1536;
constexpr std::size_t kExtraBlockOffset = 1024;
constexpr std::size_t kExtraBlockLength = 512;

const std::vector<std::uint8_t> kFatSignature = {0xEB, 0x58, 0x90, 'M', 'S', 'W', 'I', 'N', '4', '.', '1'};
const std::vector<std::uint8_t> kNtfsSignature = {0xEB, 0x52, 0x90, 'N', 'T', 'F', 'S'};

std::map<std::uint64_t, std::vector<std::uint8_t>>& bootCodeCache()
{
    static std::map<std::uint64_t, std::vector<std::uint8_t>> cache;
    return cache;
}

// %NAME% replaced by the variable's value; an unknown name stays as written.
std::u16string expandEnvironment(const std::u16string& text)
{
    std::u16string expanded;
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t open = text.find(u'%', position);
        const std::size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
        if (close == std::u16string::npos) {
            expanded += text.substr(position);
            break;
        }
        expanded += text.substr(position, open - position);
        const std::u16string name = text.substr(open + 1, close - open - 1);
        std::vector<char16_t> value(1023, 0);
        const DWORD length = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(name.c_str()),
                                                     reinterpret_cast<LPWSTR>(value.data()),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0 || length >= value.size()) {
            expanded += text.substr(open, close - open + 1);
        } else {
            expanded.append(value.data(), length);
        }
        position = close + 1;
    }
    return expanded.substr(0, 1023);
}

bool readLibrary(const std::u16string& path, std::vector<std::uint8_t>& bytes)
{
    auto file = Win32::Win32File::attemptOpen(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                              nullptr);
    if (!file) {
        return false;
    }
    const std::uint64_t size = file->getLength();
    bytes.assign(static_cast<std::size_t>(size), 0);
    file->seek(0, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const std::uint32_t got = file->read(chunk, bytes.data() + done);
        if (got == 0) {
            break;
        }
        done += got;
    }
    bytes.resize(done);
    return true;
}

bool harvestSetting()
{
    auto* settings = dynamic_cast<Utilities::ConfigurationServer*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("ConfigurationServer"));
    return settings == nullptr || settings->getBool("BootCode::HarvestBootCode", true);
}

} // namespace

FilesystemFormatter::FilesystemFormatter()
{
    Core::TraceScope scope(kClassName, "constructor");
    const FilesystemTypeManager& types = findFilesystemService<FilesystemTypeManager>();
    for (std::size_t i = 0; i < types.getTypeCount(); ++i) {
        const FilesystemType& type = types.getTypeAt(i);
        auto facet = type.getFacet<FilesystemFormatFacet>();
        if (!facet) {
            continue;
        }
        for (std::size_t index = 0; index < facet->getSupportedFormatCount(); ++index) {
            mFormats[facet->getSupportedFormat(index)] = &type;
        }
    }
}

FilesystemFormatter::~FilesystemFormatter()
{
    Core::TraceScope scope(kClassName, "destructor");
    mFormats.clear();
}

const char* FilesystemFormatter::getName() const
{
    return kClassName;
}

std::shared_ptr<FilesystemFormatFacet> FilesystemFormatter::findFacet(FilesystemFormatType type) const
{
    const auto found = mFormats.find(type);
    return found == mFormats.end() ? nullptr : found->second->getFacet<FilesystemFormatFacet>();
}

bool FilesystemFormatter::checkFormatPossible(FilesystemStatus& status, const VolumeRef& volume,
                                              FilesystemFormatType type, std::uint64_t clusterSize,
                                              std::uint64_t& unusedBytes)
{
    Core::TraceScope scope(kClassName, "checkFormatPossible");
    auto facet = findFacet(type);
    if (!facet) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    return facet->checkFormatPossible(status, volume, type, clusterSize, unusedBytes);
}

bool FilesystemFormatter::format(FilesystemStatus& status, const VolumeRef& volume, bool force, std::int32_t role,
                                 FilesystemFormatType type, const std::u16string& label, std::uint64_t clusterSize,
                                 const std::uint8_t* bootCode, std::size_t bootCodeLength,
                                 std::uint64_t bootCodeKind)
{
    Core::TraceScope scope(kClassName, "format");
    auto facet = findFacet(type);
    if (!facet) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    FilesystemEventManager& events = getFilesystemEventManager();
    events.notifyPreFilesystemFormat(volume);
    struct EndOfFormat {
        FilesystemEventManager& events;
        const VolumeRef& volume;
        ~EndOfFormat() noexcept(false) { events.notifyPostFilesystemFormat(volume); }
    } endOfFormat{events, volume};

    auto locker = std::make_shared<Disk::BlockDeviceLocker>(volume->getBlockDevice(), kFormatLockLevel, force);
    if (!locker->locked) {
        status.set(FilesystemStatus::fsShareViolation);
        return false;
    }
    std::int32_t partitionFormat = 1;
    const std::uint8_t* extra = nullptr;
    std::size_t extraLength = 0;
    std::vector<std::uint8_t> harvested;
    if (bootCodeLength == 0) {
        if (bootCodeKind == 0) {
            bootCodeKind = dynamic_cast<Fat12FormatFacet*>(facet.get()) != nullptr
                                   || dynamic_cast<Fat16FormatFacet*>(facet.get()) != nullptr
                                   || dynamic_cast<Fat32FormatFacet*>(facet.get()) != nullptr
                               ? kBootCodeFat
                               : kBootCodeNtfs;
        }
        const std::size_t length = facet->getBootCodeLength();
        const std::size_t asked = bootCodeKind == kBootCodeFat && length >= 1024 ? kFatHarvestLength : length;
        bootCode = nullptr;
        if (length != 0 && harvestBootCode(harvested, asked, bootCodeKind) && harvested.size() >= length) {
            bootCode = harvested.data();
            bootCodeLength = length;
            if (bootCodeKind == kBootCodeFat && harvested.size() == kFatHarvestLength) {
                extra = harvested.data() + kExtraBlockOffset;
                extraLength = kExtraBlockLength;
            }
        }
    }
    if (!facet->format(status, volume, type, label, clusterSize, bootCode, bootCodeLength, extra, extraLength,
                       partitionFormat)) {
        return false;
    }
    volume->setRoleAndFormat(static_cast<Disk::PartitionNodeRole>(role),
                             static_cast<Disk::PartitionNodeFormat>(partitionFormat));
    return true;
}

bool FilesystemFormatter::findBootCode(const std::vector<std::uint8_t>& library, std::uint64_t kind,
                                       std::size_t length, std::vector<std::uint8_t>& out)
{
    const std::vector<std::uint8_t>& signature = kind == kBootCodeFat ? kFatSignature : kNtfsSignature;
    const auto found = std::search(library.begin(), library.end(), signature.begin(), signature.end());
    if (found == library.end() || static_cast<std::size_t>(library.end() - found) < length) {
        return false;
    }
    out.assign(found, found + static_cast<std::ptrdiff_t>(length));
    return true;
}

bool FilesystemFormatter::harvestBootCode(std::vector<std::uint8_t>& out, std::size_t length, std::uint64_t kind)
{
    Core::TraceScope scope(kClassName, "harvestBootCode");
    out.clear();
    if (kind != kBootCodeFat && kind != kBootCodeNtfs) {
        return false;
    }
    auto& cache = bootCodeCache();
    const auto cached = cache.find(kind);
    if (cached != cache.end()) {
        out = cached->second;
        return true;
    }
    if (!harvestSetting()) {
        return false;
    }
    const std::u16string path =
        expandEnvironment(kind == kBootCodeFat ? u"%WINDIR%\\system32\\ufat.dll" : u"%WINDIR%\\system32\\untfs.dll");
    std::vector<std::uint8_t> library;
    bool read = false;
    try {
        read = readLibrary(path, library);
    } catch (const Core::XRuntime&) {
        // An unreadable library gives no boot code, as a missing one.
    }
    if (!read || !findBootCode(library, kind, length, out)) {
        out.clear();
        return false;
    }
    cache[kind] = out;
    return true;
}

void FilesystemFormatter::clearBootCodeCache()
{
    bootCodeCache().clear();
}

} // namespace Tovra::Filesystem
