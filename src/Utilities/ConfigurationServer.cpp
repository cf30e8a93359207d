#include "Utilities/ConfigurationServer.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ResourceCommands.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/MapConfiguration.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Tovra::Utilities {

namespace {

const char* const kClassName = "ConfigurationServer";

Poco::Util::AbstractConfiguration& require(Poco::Util::AbstractConfiguration* store)
{
    if (store == nullptr) {
        throw Poco::NullPointerException("no settings store");
    }
    return *store;
}

} // namespace

// ---------------------------------------------------------------------------
// ConfigurationRef

ConfigurationRef::ConfigurationRef(Poco::Util::AbstractConfiguration* store) noexcept : store_(store)
{
    if (store_ != nullptr) {
        store_->duplicate();
    }
}

ConfigurationRef::ConfigurationRef(const ConfigurationRef& other) noexcept : ConfigurationRef(other.store_)
{
}

ConfigurationRef::ConfigurationRef(ConfigurationRef&& other) noexcept : store_(other.store_)
{
    other.store_ = nullptr;
}

ConfigurationRef& ConfigurationRef::operator=(const ConfigurationRef& other) noexcept
{
    if (other.store_ != store_) {
        ConfigurationRef copy(other);
        std::swap(store_, copy.store_);
    }
    return *this;
}

ConfigurationRef& ConfigurationRef::operator=(ConfigurationRef&& other) noexcept
{
    if (this != &other) {
        reset();
        store_ = other.store_;
        other.store_ = nullptr;
    }
    return *this;
}

ConfigurationRef::~ConfigurationRef()
{
    reset();
}

void ConfigurationRef::reset() noexcept
{
    if (store_ != nullptr) {
        Poco::Util::AbstractConfiguration* store = store_;
        store_ = nullptr;
        store->release();
    }
}

bool ConfigurationRef::has(const std::string& key) const
{
    return require(store_).hasProperty(key);
}

int ConfigurationRef::getInt(const std::string& key, int defaultValue) const
{
    return require(store_).getInt(key, defaultValue);
}

unsigned int ConfigurationRef::getUInt(const std::string& key, unsigned int defaultValue) const
{
    return require(store_).getUInt(key, defaultValue);
}

std::int64_t ConfigurationRef::getInt64(const std::string& key, std::int64_t defaultValue) const
{
    return require(store_).getInt64(key, defaultValue);
}

std::uint64_t ConfigurationRef::getUInt64(const std::string& key, std::uint64_t defaultValue) const
{
    return require(store_).getUInt64(key, defaultValue);
}

bool ConfigurationRef::getBool(const std::string& key, bool defaultValue) const
{
    return require(store_).getBool(key, defaultValue);
}

std::string ConfigurationRef::getString(const std::string& key, const std::string& defaultValue) const
{
    return require(store_).getRawString(key, defaultValue);
}

std::u16string ConfigurationRef::getUcs2String(const std::string& key, const std::u16string& defaultValue) const
{
    Poco::Util::AbstractConfiguration& store = require(store_);
    if (!store.hasProperty(key)) {
        return defaultValue;
    }
    return Tovra::ExtLib::utf8StringToUcs2(store.getRawString(key));
}

void ConfigurationRef::setInt(const std::string& key, int value)
{
    require(store_).setInt(key, value);
}

void ConfigurationRef::setUInt(const std::string& key, unsigned int value)
{
    require(store_).setUInt(key, value);
}

void ConfigurationRef::setInt64(const std::string& key, std::int64_t value)
{
    require(store_).setInt64(key, value);
}

void ConfigurationRef::setUInt64(const std::string& key, std::uint64_t value)
{
    require(store_).setUInt64(key, value);
}

void ConfigurationRef::setBool(const std::string& key, bool value)
{
    require(store_).setBool(key, value);
}

void ConfigurationRef::setString(const std::string& key, const std::string& value)
{
    require(store_).setString(key, value);
}

void ConfigurationRef::setUcs2String(const std::string& key, const std::u16string& value)
{
    require(store_).setString(key, Tovra::ExtLib::ucs2ToUtf8(value));
}

// ---------------------------------------------------------------------------
// ConfigurationServer

ConfigurationServer::ConfigurationServer()
{
    Tovra::Core::TraceScope scope(kClassName, "constructor");
    Poco::AutoPtr<Poco::Util::MapConfiguration> store(new Poco::Util::MapConfiguration);
    store_ = ConfigurationRef(store.get());
}

ConfigurationServer::ConfigurationServer(Corvane::CorvaneMgr& /*manager*/) : ConfigurationServer()
{
}

ConfigurationServer::~ConfigurationServer()
{
    Tovra::Core::TraceScope scope(kClassName, "destructor");
    store_.reset();
}

const char* ConfigurationServer::getName() const
{
    return kClassName;
}

std::ostream& ConfigurationServer::diagnostic(std::ostream& out)
{
    Tovra::Core::TraceScope scope(kClassName, "diagnostic");
    return out;
}

ConfigurationRef ConfigurationServer::getConfiguration() const
{
    return store_;
}

int ConfigurationServer::getInt(const std::string& key, int defaultValue) const
{
    return store_.getInt(key, defaultValue);
}

bool ConfigurationServer::getBool(const std::string& key, bool defaultValue) const
{
    return store_.getBool(key, defaultValue);
}

std::string ConfigurationServer::getString(const std::string& key, const std::string& defaultValue) const
{
    return store_.getString(key, defaultValue);
}

std::uint64_t ConfigurationServer::getUInt64(const std::string& key, std::uint64_t defaultValue) const
{
    return store_.getUInt64(key, defaultValue);
}

void ConfigurationServer::setInt(const std::string& key, int value)
{
    store_.setInt(key, value);
}

void ConfigurationServer::setString(const std::string& key, const std::string& value)
{
    store_.setString(key, value);
}

void ConfigurationServer::setBool(const std::string& key, bool value)
{
    store_.setBool(key, value);
}

void ConfigurationServer::setUInt64(const std::string& key, std::uint64_t value)
{
    store_.setUInt64(key, value);
}

void ConfigurationServer::appendToList(ConfigurationRef store, const std::string& key, const std::string& item)
{
    std::string list = store.getString(key, std::string());
    if (!list.empty()) {
        list += ',';
    }
    list += item;
    store.setString(key, list);
}

std::string ConfigurationServer::listCountKey(const std::string& key)
{
    return key + "::Count";
}

std::string ConfigurationServer::listItemKey(const std::string& key, unsigned int index)
{
    return key + "::Item::" + std::to_string(index);
}

void ConfigurationServer::addListItem(const std::string& key, const std::string& value)
{
    const std::string countKey = listCountKey(key);
    const int count = store_.getInt(countKey, 0);
    const unsigned int index = count > 0 ? static_cast<unsigned int>(count) : 0u;
    store_.setString(listItemKey(key, index), value);
    store_.setInt(countKey, static_cast<int>(index) + 1);
}

// ---------------------------------------------------------------------------
// The Utilities-level switches

namespace {

// The C library's atoi, without its undefined overflow: blanks, an optional
// sign and the leading decimal digits; no digits give 0; beyond int it clamps.
int leadingInt(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (value <= static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// std::stoull, with the error texts the switch users expect.
std::uint64_t toUInt64(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(begin, &end, 10);
    if (end == begin) {
        throw std::invalid_argument("invalid stoull argument");
    }
    if (errno == ERANGE) {
        throw std::out_of_range("stoull argument out of range");
    }
    return value;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

// A size in MB as 512-byte sectors.
constexpr std::uint64_t kSectorsPerMegabyte = 2048;

struct FixedSetting {
    const char* key;
    bool value;
};

struct FixedSwitch {
    const char* name;
    FixedSetting settings[2]; // the second is unused when its key is null
};

constexpr FixedSwitch kFixedSwitches[] = {
    {"NNV", {{"NativeVolumeManager::NoNativeVolumes", true}, {nullptr, false}}},
    {"FNA", {{"DiskDrive::disableAsyncIo", true}, {nullptr, false}}},
    {"FNS", {{"DiskDriveAccessAspi::disable", true}, {nullptr, false}}},
    {"FFS", {{"DiskDriveAccessAspi::favour", true}, {nullptr, false}}},
    {"FNX", {{"DiskDriveAccessExInt13::disable", true}, {nullptr, false}}},
    {"FFX", {{"DiskDriveAccessExInt13::favour", true}, {nullptr, false}}},
    {"FNI", {{"DiskDriveAccessIdePio::disable", true}, {"DiskDriveAccessIdeUdma::disable", true}}},
    {"FFI", {{"DiskDriveAccessIdePio::favour", true}, {"DiskDriveAccessIdeUdma::favour", true}}},
    {"FNU", {{"DiskDriveAccessIdeUdma::disable", true}, {nullptr, false}}},
    {"NOIDE", {{"IdeControllerManager::disable", true}, {nullptr, false}}},
    {"NOSCSI", {{"AspiServer::disable", true}, {nullptr, false}}},
    {"NO1394", {{"IEEE1394::Disable", true}, {nullptr, false}}},
    {"FORCE1394", {{"IEEE1394::ForceControllerStart", true}, {nullptr, false}}},
    {"NOUSB", {{"Usb::Disable", true}, {nullptr, false}}},
    {"FORCEUSB", {{"Usb::ForceControllerStart", true}, {nullptr, false}}},
    {"NOPASSTHROUGH", {{"DiskManager::scsiPassThrough", false}, {nullptr, false}}},
    {"VDW", {{"DiskConfigurationServer::verifyDiskWrites", true}, {nullptr, false}}},
    {"OSFS", {{"LfoFilesystemManager::PreferOS", true}, {nullptr, false}}},
    {"PREFOS", {{"LfoFilesystemManager::PreferOS", true}, {nullptr, false}}},
    {"DISKFS", {{"LfoFilesystemManager::PreferOS", false}, {nullptr, false}}},
    {"PREFTVRA", {{"LfoFilesystemManager::PreferOS", false}, {nullptr, false}}},
    {"OSVOL", {{"BlockDeviceUnified::favourOs", true}, {nullptr, false}}},
    {"DISKVOL", {{"BlockDeviceUnified::favourOs", false}, {nullptr, false}}},
    {"NOOSDISK", {{"OsDrive::Disable", true}, {nullptr, false}}},
    {"NOVOLUMESTOOSDISK", {{"OsVolumesDisk::VolumesToOsDisk", false}, {nullptr, false}}},
    {"NOOSLAYOUT", {{"Disk::noOsLayout", true}, {nullptr, false}}},
    {"WD", {{"StandardCache::cacheDstDisk", false}, {nullptr, false}}},
    {"WS", {{"StandardCache::cacheSrcDisk", false}, {nullptr, false}}},
    {"WA", {{"StandardCache::cacheAllDisks", false}, {nullptr, false}}},
    {"NODISKLOCKING", {{"DestinationDiskLocker::Disable", true}, {nullptr, false}}},
    {"FMOUNT", {{"Filesystem::forceMount", true}, {nullptr, false}}},
    {"NOBOOTCODE", {{"BootCode::HarvestBootCode", false}, {nullptr, false}}},
    {"RESTOREMBRONLY", {{"MbrUtil::NoReboot", true}, {nullptr, false}}},
    {"VSS", {{"VolumeSnapshot::cloneServers", true}, {nullptr, false}}},
    {"USECDECOMPRESSOR", {{"LZW3::UseCDecompressor", true}, {nullptr, false}}},
    {"MINMEM", {{"ConventionalMemory::conserve", true}, {nullptr, false}}},
    {"MINMEMOFF", {{"ConventionalMemory::conserve", false}, {nullptr, false}}},
    {"CLASSLOGTERSE", {{"LogManagerStartup::LogTerse", true}, {nullptr, false}}},
    {"CLASSLOGMEDIUM", {{"LogManagerStartup::LogMedium", true}, {nullptr, false}}},
    {"CLASSLOGVERBOSE", {{"LogManagerStartup::LogVerbose", true}, {nullptr, false}}},
    {"CLASSLOGFILECOMMIT", {{"LogManagerStartup::LogFileCommit", true}, {nullptr, false}}},
};

// The generic setters' value ":key=text", split; false when it has not
// that form.
bool splitGenericValue(const std::string& value, std::string& key, std::string& text)
{
    if (value.size() < 2 || value[0] != ':') {
        return false;
    }
    const std::size_t equals = value.find('=', 1);
    if (equals == std::string::npos || equals == 1) {
        return false;
    }
    key = value.substr(1, equals - 1);
    text = value.substr(equals + 1);
    return true;
}

int setVirtualDiskSize(ConfigurationRef& store, const char* key, const std::string& value)
{
    const std::uint64_t megabytes = toUInt64(value);
    if (megabytes == 0 || megabytes > std::numeric_limits<std::uint64_t>::max() / kSectorsPerMegabyte) {
        return ConfigurationServer::kArgumentRejected;
    }
    store.setUInt64(key, megabytes * kSectorsPerMegabyte);
    return ConfigurationServer::kArgumentApplied;
}

[[noreturn]] void endRun(int exitCode)
{
    std::exit(exitCode);
}

} // namespace

int ConfigurationServer::handleArgument(const std::string& name, const std::string& value)
{
    constexpr int kApplied = kArgumentApplied;
    constexpr int kRejected = kArgumentRejected;

    // "X:Y" with value v is the switch X with the value ":Y=v".
    std::string switchName = name;
    std::string switchValue = value;
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
        switchName = name.substr(0, colon);
        switchValue = name.substr(colon) + "=" + value;
    }
    const std::string& v = switchValue;
    ConfigurationRef& store = store_;

    for (const FixedSwitch& entry : kFixedSwitches) {
        if (switchName == entry.name) {
            for (const FixedSetting& setting : entry.settings) {
                if (setting.key != nullptr) {
                    store.setBool(setting.key, setting.value);
                }
            }
            return kApplied;
        }
    }

    const std::string& s = switchName;
    if (s == "DL") {
        if (v.empty()) {
            return kRejected;
        }
        const int n = leadingInt(v);
        store.setInt("DiskManager::driveCount", n < 0 ? 0 : n);
        return kApplied;
    }
    if (s == "CP") {
        const int n = leadingInt(v);
        store.setInt("CodePageIdServer::systemOemCodePage", n < 0 ? 0 : n);
        return kApplied;
    }
    if (s == "CACHEFLUSHSIZE" || s == "CFS") {
        if (v.empty()) {
            return kRejected;
        }
        const int n = leadingInt(v);
        store.setInt("StandardCache::CacheFlushSize", n < 0 ? 1 : n);
        return kApplied;
    }
    if (s == "USBTIMEOUT") {
        const int n = leadingInt(v);
        if (n >= 1) {
            store.setInt64("Usb::EnumerationTimeout", n);
        }
        return kApplied;
    }
    if (s == "MCYL") {
        const int n = leadingInt(v);
        if (n < 1 || n > 1023) {
            return kRejected;
        }
        store.setInt("PartitionNodeBios::MaxoutCylinder", n);
        return kApplied;
    }
    // BUFFERSIZE is the image file's switch: it is left to the program's
    // switch passes, which set the image file's buffer.
    if (s == "SPBLENGTH") {
        const int n = leadingInt(v);
        if (n < 1) {
            return kRejected;
        }
        store.setInt("SequentialAccessDevice::preferredBlockLength", n);
        return kApplied;
    }
    if (s == "RESBLOCKSIZE") {
        // A block of no bytes or of a negative size cannot be read.
        const int n = leadingInt(v);
        if (n < 1) {
            return kRejected;
        }
        store.setInt("ConfigurationServer::ResBlockSize", n);
        return kApplied;
    }
    if (s == "MD" || s == "MEMDISK" || s == "MEMORYDISK") {
        // A memory disk needs a positive size.
        const int n = leadingInt(v);
        if (n < 1) {
            return kRejected;
        }
        appendToList(store, "DiskManager::memoryDisk", std::to_string(static_cast<std::uint64_t>(n) * kSectorsPerMegabyte));
        return kApplied;
    }
    if (s == "AD" || s == "ADDDISK") {
        if (v.empty()) {
            return kRejected;
        }
        appendToList(store, "DiskManager::virtualDisk", v);
        return kApplied;
    }
    if (s == "CD" || s == "CREATEDISK") {
        if (v.empty()) {
            return kRejected;
        }
        appendToList(store, "DiskManager::createVirtualDisk", v);
        return kApplied;
    }
    if (s == "VMDKSIZE") {
        return setVirtualDiskSize(store, "Vmdk::size", v);
    }
    if (s == "VHDSIZE") {
        return setVirtualDiskSize(store, "Vhd::size", v);
    }
    if (s == "VMDKVERSION") {
        const int n = leadingInt(v);
        if (n == 0) {
            return kRejected;
        }
        store.setInt("Vmdk::hwVersion", n);
        return kApplied;
    }
    if (s == "VMDKTYPE") {
        const bool sparse = equalsIgnoringCase(v, "sparse");
        if (!sparse && !equalsIgnoringCase(v, "flat")) {
            return kRejected;
        }
        const bool split = store.getBool("Vmdk::split", false);
        const char* type = sparse ? (split ? "twoGbMaxExtentSparse" : "monolithicSparse")
                                  : (split ? "twoGbMaxExtentFlat" : "monolithicFlat");
        store.setString("Vmdk::createType", type);
        return kApplied;
    }
    if (s == "VMDKSPLIT") {
        const std::string type = store.getString("Vmdk::createType", std::string());
        if (type.empty() || type == "monolithicSparse") {
            store.setString("Vmdk::createType", "twoGbMaxExtentSparse");
        } else if (type == "monolithicFlat") {
            store.setString("Vmdk::createType", "twoGbMaxExtentFlat");
        }
        store.setBool("Vmdk::split", true);
        return kApplied;
    }
    if (s == "VMDKADAPTER") {
        if (!equalsIgnoringCase(v, "ide") && !equalsIgnoringCase(v, "busLogic") && !equalsIgnoringCase(v, "lsiLogic")) {
            return kRejected;
        }
        store.setString("Vmdk::adapterType", v);
        return kApplied;
    }
    if (s == "VHDTYPE") {
        if (!equalsIgnoringCase(v, "fixed") && !equalsIgnoringCase(v, "dynamic")) {
            return kRejected;
        }
        store.setString("Vhd::diskType", v);
        return kApplied;
    }
    if (s == "HTTPPROXY") {
        store.setString("HttpFilesystem::proxy", v);
        return kApplied;
    }
    if (s == "CLASSLOG") {
        addListItem("LogManagerStartup::Log", v);
        return kApplied;
    }
    if (s == "CLASSLOGFILE") {
        store.setString("LogManagerStartup::LogFile", v);
        return kApplied;
    }
    if (s == "CSB" || s == "CSN" || s == "CSS") {
        std::string key;
        std::string text;
        if (!splitGenericValue(v, key, text)) {
            return kRejected;
        }
        if (s == "CSB") {
            store.setBool(key, text.empty() || text[0] != 'f');
        } else if (s == "CSN") {
            if (text.empty()) {
                return kRejected;
            }
            std::istringstream in(text);
            int number = 0;
            in >> number;
            store.setInt(key, number);
        } else {
            store.setString(key, text);
        }
        return kApplied;
    }
    if (s == "EXPORTSTRINGS" || s == "ADDRES") {
        if (v.empty()) {
            return kRejected;
        }
        ResourceCommands* resources = Corvane::CorvaneMgr::getStaticHandle().get<ResourceCommands>();
        int exitCode = 0;
        // A file that could not be written is no success, and is named.
        if (resources != nullptr && !(s == "EXPORTSTRINGS" ? resources->exportPo(v) : resources->addResources(v))) {
            std::fprintf(stderr, "Error: %s\n", resources->lastFailure().c_str());
            exitCode = 1;
        }
        endRun(exitCode);
    }
    return kArgumentNotOurs;
}

} // namespace Tovra::Utilities
