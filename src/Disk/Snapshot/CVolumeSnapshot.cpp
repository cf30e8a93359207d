#include "Disk/Snapshot/CVolumeSnapshot.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/Optical/CdDriveManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/Snapshot/UniversalVolumeMatching.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Platform/Version.h"
#include "Utilities/ConfigurationServer.h"
#include "Win32/VolumeSnapshot/VolumeSnapshot.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClass = "CVolumeSnapshot";
// 1: Server 2003 before SP1, 2: XP 64-bit and later, 3: Longhorn (Vista)
// and later; 0, the XP edition, is not served.
int snapshotVariant()
{
    if (Hal::isWindowsServer() && Hal::isAtLeastWindows2003()) {
        if (Hal::isAtLeastWindowsLonghorn())
            return 3;
        if (Hal::isWindows64Bit())
            return 2;
        return Hal::isAtLeastWindows2003SP1() ? 2 : 1;
    }
    if (Hal::isAtLeastWindows7() || Hal::isAtLeastWindowsVistaSP1())
        return 3;
    if (Hal::isAtLeastWindowsVista())
        return 2;
    return Hal::isWindows64Bit() ? 2 : 0;
}

std::string narrow(const std::u16string& text)
{
    std::string result;
    for (char16_t c : text) {
        result.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return result;
}

} // namespace

const char* CVolumeSnapshotReturnCode::getName() const
{
    return "CVolumeSnapshotReturnCode";
}

CVolumeSnapshot::CVolumeSnapshot(PartitionNodePtr node) : node_(std::move(node))
{
    Core::TraceScope scope(kClass, "constructor");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    Utilities::ConfigurationRef store;
    manager.getConfiguration(store);
    if (Hal::isWindowsServer() && !store.getBool("VolumeSnapshot::cloneServers", false)) {
        auto* code = dynamic_cast<CVolumeSnapshotReturnCode*>(manager.getObjectByName("CVolumeSnapshotReturnCode"));
        if (code == nullptr) {
            code = new CVolumeSnapshotReturnCode();
            if (!manager.addObject(code, false)) {
                delete code;
                return;
            }
        }
        code->code = kSnapshotUnsupportedOs;
        return;
    }
    if (!Hal::isAtLeastWindowsXP()) {
        return;
    }
    std::u16string volumeName;
    for (char16_t c : node_->getBlockDevice()->getName()) {
        volumeName.push_back(c < 0x80 ? c : u'\uFFFD');
    }
    VolumeSnapshot::VolumeSnapshotLibrary& library = VolumeSnapshot::getVolumeSnapshotLibrary();
    VolumeSnapshot::IVolumeSnapshot* snapshot = nullptr;
    if (!library.createSnapshot(snapshotVariant(), volumeName, snapshot) || snapshot == nullptr) {
        errorText_ = narrow(library.getLastErrorText());
        errorCode_ = library.getLastErrorCode();
        if (errorText_.empty() && errorCode_ == 0) {
            // Without the library nothing was tried, and the caller is told so.
            errorText_ = "Volume Shadow Copy is not available on this system";
            errorCode_ = static_cast<std::int32_t>(ERROR_MOD_NOT_FOUND);
        }
        return;
    }
    snapshot_ = snapshot;
    std::u16string device = snapshot->getSnapshotDeviceName();
    if (!device.empty() && device.back() == u'\\') {
        device.pop_back();
    }
    SetLastError(ERROR_SUCCESS);
    if (BlockDeviceNtVolume* opened = BlockDeviceNtVolume::make(device)) {
        savedBlockDevice_ = node_->getBlockDevice();
        node_->setBlockDevice(BlockDeviceRef(opened));
        return;
    }
    // A snapshot that cannot be read is no snapshot: the caller is told why.
    const DWORD error = GetLastError();
    release();
    errorText_ = "The snapshot device " + narrow(device) + " could not be opened";
    errorCode_ = static_cast<std::int32_t>(error != ERROR_SUCCESS ? error : ERROR_DEV_NOT_EXIST);
}

CVolumeSnapshot::~CVolumeSnapshot()
{
    release();
}

void CVolumeSnapshot::release()
{
    if (snapshot_ == nullptr) {
        return;
    }
    if (savedBlockDevice_) {
        node_->setBlockDevice(savedBlockDevice_);
        savedBlockDevice_.reset();
    }
    VolumeSnapshot::getVolumeSnapshotLibrary().releaseSnapshot(snapshot_);
    snapshot_ = nullptr;
}

void unifyUniversalVolume(const UniversalVolume& volume)
{
    if (!volume.directNode || !volume.osNode) {
        return;
    }
    // Unified over this system volume already: the waits unify on every try.
    const auto* unified = dynamic_cast<const BlockDeviceUnified*>(volume.directNode->getBlockDevice().get());
    if (unified != nullptr && unified->getOsDevice() == volume.osNode->getBlockDevice()) {
        return;
    }
    volume.directNode->setBlockDevice(std::make_shared<BlockDeviceUnified>(
        Corvane::CorvaneMgr::getStaticHandle(), volume.osNode->getBlockDevice(),
        volume.directNode->getBlockDevice()));
}

void universalVolumeSetUnifier(const UniversalVolumeSet& set)
{
    for (const UniversalVolume& volume : set) {
        unifyUniversalVolume(volume);
    }
}

namespace {

void requireNt()
{
    if (!Hal::isWindowsNTLike()) {
        throw Core::XRuntimeGeneric(TOVRA_HERE, makeErrorString("Unsupported windows version."));
    }
}

} // namespace

UniversalVolumeSet getUniversalVolumeSet(VolumeContainerManager& containers, NativeVolumeManager& native)
{
    requireNt();
    return UniversalVolumeMatchingNt().getUniversalVolumeSet(containers, native);
}

UniversalVolumeSet getUniversalVolumeSet(const std::vector<PartitionNodePtr>& volumes, NativeVolumeManager& native)
{
    requireNt();
    return UniversalVolumeMatchingNt().getUniversalVolumeSet(volumes, native);
}

} // namespace Tovra::Disk
