#include "Disk/DiskManager/DiskManager.h"

#include "Core/Exception.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Core/LogManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/Access/Scsi/DiskDriveAccessAspi.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/Scsi/AspiAdapterNtPassThrough.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <ostream>

namespace Tovra::Disk {

namespace {

constexpr std::int32_t kFloppyIdBase = 89;
constexpr std::int32_t kBusTypeIeee1394 = 4;
constexpr std::int32_t kBusTypeUsb = 7;

std::u16string drivePath(bool floppy, std::int32_t number)
{
    std::u16string path = floppy ? u"\\\\.\\GLOBALROOT\\Device\\Floppy" : u"\\\\.\\PhysicalDrive";
    for (char c : std::to_string(number))
        path.push_back(static_cast<char16_t>(c));
    return path;
}

// The settings store; Poco::NullPointerException from its getters without one.
Utilities::ConfigurationRef settings()
{
    Utilities::ConfigurationRef configuration;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(configuration);
    return configuration;
}

std::string sevenBit(const std::u16string& text)
{
    std::string result;
    for (char16_t c : text) {
        if (c < 0x80)
            result.push_back(static_cast<char>(c));
    }
    return result;
}

} // namespace

// ---- DiskManager ----------------------------------------------------------

DiskManager::DiskManager() : EnvironmentLogProducer(50)
{
}

DiskManager::~DiskManager() = default;

const char* DiskManager::getName() const
{
    return "DiskManager";
}

std::ostream& DiskManager::writeEnvironmentLog(std::ostream& out)
{
    Core::TraceScope scope("DiskManager", "writeEnvironmentLog");
    out << "DiskManager diagnostic...\n" << std::string(25, '=') << "\n\n";
    return diagnostic(out);
}

void DiskManager::forgetFloppyDrives()
{
    Core::TraceScope scope("DiskManager", "forgetFloppyDrives");
    while (!mFloppyDrives.empty())
        mFloppyDrives.erase(mFloppyDrives.begin());
}

std::ostream& DiskManager::diagnostic(std::ostream& out)
{
    Core::TraceScope scope("DiskManager", "diagnostic");
    diagnosticFixedDrives(out);
    return diagnosticFloppyDrives(out);
}

void DiskManager::addDrive(const DiskDriveRef& drive)
{
    Core::TraceScope scope("DiskManager", "addDrive");
    if (std::find(mFixedDrives.begin(), mFixedDrives.end(), drive) != mFixedDrives.end())
        return;
    mFixedDrives.push_back(drive);
    std::stable_sort(mFixedDrives.begin(), mFixedDrives.end(), [](const DiskDriveRef& a, const DiskDriveRef& b) {
        return static_cast<std::uint32_t>(a->getUserInterfaceId()) < static_cast<std::uint32_t>(b->getUserInterfaceId());
    });
}

void DiskManager::removeDrive(const DiskDriveRef& drive)
{
    Core::TraceScope scope("DiskManager", "removeDrive");
    auto fixed = std::find(mFixedDrives.begin(), mFixedDrives.end(), drive);
    if (fixed != mFixedDrives.end()) {
        mFixedDrives.erase(fixed);
        return;
    }
    auto floppy = std::find(mFloppyDrives.begin(), mFloppyDrives.end(), drive);
    if (floppy != mFloppyDrives.end())
        mFloppyDrives.erase(floppy);
}

std::ostream& DiskManager::diagnosticFixedDrives(std::ostream& out)
{
    out << "Fixed Drives\n\n";
    for (const DiskDriveRef& drive : mFixedDrives)
        drive->diagnostic(out);
    return out;
}

std::ostream& DiskManager::diagnosticFloppyDrives(std::ostream& out)
{
    out << "Floppy Drives\n\n";
    const std::uint32_t count = getFloppyDriveCount();
    for (std::uint32_t i = 0; i < count; ++i)
        getFloppyDrive(i)->diagnostic(out);
    return out;
}

void DiskManager::completeUnsafeAsyncIos()
{
    Core::TraceScope scope("DiskManager", "completeUnsafeAsyncIos");
    for (const DiskDriveRef& drive : DiskDriveRefList(mFixedDrives))
        drive->completeUnsafeAsyncIos();
    const std::uint32_t count = getFloppyDriveCount();
    for (std::uint32_t i = 0; i < count; ++i)
        getFloppyDrive(i)->completeUnsafeAsyncIos();
}

// ---- DiskManagerNt --------------------------------------------------------

DiskManagerNt::DiskManagerNt()
{
    Core::TraceScope scope("DiskManagerNt", "constructor");
    refreshDrives(false);
}

DiskManagerNt::DiskManagerNt(NoScan)
{
}

DiskManagerNt::~DiskManagerNt()
{
    Core::TraceScope scope("DiskManagerNt", "destructor");
    mDrivesByPath.clear();
}

std::uint32_t DiskManagerNt::getFixedDriveCount()
{
    return static_cast<std::uint32_t>(mFixedDrives.size());
}

DiskDriveRef DiskManagerNt::getFixedDrive(std::uint32_t index)
{
    return mFixedDrives[index];
}

std::uint32_t DiskManagerNt::getFloppyDriveCount()
{
    if (!mFloppiesScanned)
        refreshDrives(true);
    return static_cast<std::uint32_t>(mFloppyDrives.size());
}

DiskDriveRef DiskManagerNt::getFloppyDrive(std::uint32_t index)
{
    return mFloppyDrives[index];
}

void DiskManagerNt::forgetFloppyDrives()
{
    Core::TraceScope scope("DiskManagerNt", "forgetFloppyDrives");
    DiskManager::forgetFloppyDrives();
    for (auto it = mDrivesByPath.begin(); it != mDrivesByPath.end();) {
        if (it->second->getMediaType() == 1)
            it = mDrivesByPath.erase(it);
        else
            ++it;
    }
    mFloppiesScanned = false;
}

std::ostream& DiskManagerNt::diagnostic(std::ostream& out)
{
    Core::TraceScope scope("DiskManagerNt", "diagnostic");
    diagnosticFixedDrives(out);
    if (mFloppiesScanned)
        diagnosticFloppyDrives(out);
    return out;
}

void DiskManagerNt::removeDrive(const DiskDriveRef& drive)
{
    Core::TraceScope scope("DiskManagerNt", "removeDrive");
    DiskManager::removeDrive(drive);
    for (auto it = mDrivesByPath.begin(); it != mDrivesByPath.end(); ++it) {
        if (it->second == drive) {
            mDrivesByPath.erase(it);
            break;
        }
    }
}

void DiskManagerNt::refreshDrives(bool floppies)
{
    DiskDriveRefList added;
    DiskDriveRefList removed;
    scanDrives(added, removed, floppies);
}

namespace {

void logUnopenedDrive(const std::u16string& path, const XDiskError& error)
{
    auto* log = dynamic_cast<Core::LogManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("LogManager"));
    if (log == nullptr)
        return;
    bool flush = false;
    if (std::ostream* out = log->getLogStream("DiskManagerNt", 1, flush)) {
        Core::LogSuspendScope suspend(log);
        *out << sevenBit(path) << " cannot be opened and is left out: ";
        Core::writeGenericError(*out, error.getError());
        *out << '\n';
        if (flush)
            out->flush();
    }
}

} // namespace

void DiskManagerNt::scanDrives(DiskDriveRefList& added, DiskDriveRefList& removed, bool floppies)
{
    Core::TraceScope scope("DiskManagerNt", "scanDrives");
    const Utilities::ConfigurationRef configuration = settings();
    const int limit = floppies ? -1 : configuration.getInt("DiskManager::driveCount", -1);
    const bool noUsb = configuration.getBool("Usb::Disable", false);
    const bool no1394 = configuration.getBool("IEEE1394::Disable", false);
    DiskDriveRefList& target = floppies ? mFloppyDrives : mFixedDrives;
    std::vector<std::u16string> seen;
    int misses = 0;
    for (std::int32_t n = 0; limit == -1 ? misses < 8 : n < limit; ++n) {
        const std::u16string path = drivePath(floppies, n);
        const std::int32_t id = floppies ? n + kFloppyIdBase : n;
        bool notFound = false;
        std::shared_ptr<DiskDriveAccessNt> nt;
        try {
            nt = DiskDriveAccessNt::make(path, id, id, floppies, notFound);
        } catch (const XDiskError& e) {
            // There, but not to be opened (no permission, no medium): logged
            // and left out; the scan goes on past it.
            logUnopenedDrive(path, e);
            misses = 0;
            continue;
        }
        if (!nt) {
            ++misses;
            continue;
        }
        misses = 0;
        if (mDrivesByPath.count(path) != 0) {
            seen.push_back(path);
            continue;
        }
        const std::int32_t bus = nt->getStorageBusType();
        if ((noUsb && bus == kBusTypeUsb) || (no1394 && bus == kBusTypeIeee1394))
            continue;
        DiskDriveAccessList accesses{nt};
        if (!nt->hasId(DiskDriveAccess::kIdAtaModel) &&
            configuration.getBool("DiskManager::scsiPassThrough", true)) {
            if (auto adapter = AspiAdapterNtPassThrough::make(sevenBit(path))) {
                if (auto scsi = DiskDriveAccessAspi::make(adapter, 0, 0, false))
                    accesses.insert(accesses.begin(), scsi);
            }
        }
        try {
            const std::int64_t totalSectors = nt->getTotalSectors();
            auto drive = std::make_shared<DiskDriveNormal>(Corvane::CorvaneMgr::getStaticHandle(), accesses, nullptr,
                                                           nt, nt, nt, nullptr, nt, nt, totalSectors, 0,
                                                           floppies ? 1 : 0, false);
            target.push_back(drive);
            mDrivesByPath[path] = drive;
            seen.push_back(path);
            added.push_back(drive);
        } catch (const XDiskError&) {
            // A drive that cannot be read is left out; the scan goes on.
        }
    }
    for (auto it = mDrivesByPath.begin(); it != mDrivesByPath.end();) {
        if (std::find(seen.begin(), seen.end(), it->first) != seen.end()) {
            ++it;
            continue;
        }
        auto listed = std::find(target.begin(), target.end(), it->second);
        if (listed == target.end()) {
            ++it;
            continue;
        }
        target.erase(listed);
        removed.push_back(it->second);
        it = mDrivesByPath.erase(it);
    }
    if (floppies)
        mFloppiesScanned = true;
}

// ---- entropy ----------------------------------------------------------------

namespace {
DiskManagerEntropyProvider gDiskManagerEntropyProvider;
}

void DiskManagerEntropyProvider::provideEntropy(Sink& sink)
{
    Core::TraceScope scope("DiskManagerEntropyProvider", "provideEntropy");
    auto* disks = Corvane::CorvaneMgr::getStaticHandle().cachedDiskManager();
    if (disks == nullptr)
        return;
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        const DiskDriveRef drive = disks->getFixedDrive(i);
        if (drive->hasSerialNumber()) {
            if (drive->hasModelNumber()) {
                const std::string model = drive->getModelNumber();
                sink.add(model.data(), model.size());
            }
            const std::string serial = drive->getSerialNumber();
            sink.add(serial.data(), serial.size());
        } else {
            const std::uint64_t capacity = static_cast<std::uint64_t>(drive->getTotalSectors()) *
                                           static_cast<std::uint64_t>(drive->getBytesPerSector());
            std::uint8_t bytes[8];
            for (int b = 0; b < 8; ++b)
                bytes[b] = static_cast<std::uint8_t>(capacity >> (8 * b));
            sink.add(bytes, sizeof bytes);
        }
    }
}

} // namespace Tovra::Disk
