// The service that knows the computer's drives: fixed drives (physical
// disks and the virtual drives the engine adds) and floppy drives.
#pragma once

#include "Core/EnvironmentLogProducer.h"
#include "Core/CorvaneObject.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/Drive/DiskOverlay.h"
#include "Disk/Drive/UnsafeAsyncIoCompleter.h"
#include "Utilities/SystemInfo/EntropyProvider.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

namespace Tovra::Disk {

class DiskManager : public Core::EnvironmentLogProducer, public Corvane::CorvaneObject, public UnsafeAsyncIoCompleter {
public:
    DiskManager();
    ~DiskManager() override;

    // "DiskManager diagnostic...", a rule, then diagnostic.
    std::ostream& writeEnvironmentLog(std::ostream& out) override;
    // "DiskManager"
    const char* getName() const override;

    virtual std::uint32_t getFixedDriveCount() = 0;
    // index below the count; not checked.
    virtual DiskDriveRef getFixedDrive(std::uint32_t index) = 0;
    virtual std::uint32_t getFloppyDriveCount() = 0;
    virtual DiskDriveRef getFloppyDrive(std::uint32_t index) = 0;
    virtual void forgetFloppyDrives();
    virtual std::ostream& diagnostic(std::ostream& out);
    // Appended unless present, then the fixed list sorted by user-interface id.
    virtual void addDrive(const DiskDriveRef& drive);
    // From the fixed list, else the floppy list; an unknown drive is ignored.
    virtual void removeDrive(const DiskDriveRef& drive);
    virtual std::ostream& diagnosticFixedDrives(std::ostream& out);
    virtual std::ostream& diagnosticFloppyDrives(std::ostream& out);

    // Has every drive complete its back-ends' unsafe asynchronous writes.
    void completeUnsafeAsyncIos() override;

protected:
    DiskDriveRefList mFixedDrives;
    DiskDriveRefList mFloppyDrives;
};

// Finds the hard disks as "\\.\PhysicalDriveN" and the floppy drives as
// "\\.\GLOBALROOT\Device\FloppyN".
class DiskManagerNt : public DiskManager {
public:
    // Scans the fixed drives; floppies wait for the first floppy count.
    DiskManagerNt();
    ~DiskManagerNt() override;

    std::uint32_t getFixedDriveCount() override;
    DiskDriveRef getFixedDrive(std::uint32_t index) override;
    // The first call scans the floppy drives.
    std::uint32_t getFloppyDriveCount() override;
    DiskDriveRef getFloppyDrive(std::uint32_t index) override;
    void forgetFloppyDrives() override;
    std::ostream& diagnostic(std::ostream& out) override;
    void removeDrive(const DiskDriveRef& drive) override;
    // Scans the fixed or the floppy drives again: appends the new drives to
    // added and those gone to removed.
    virtual void scanDrives(DiskDriveRefList& added, DiskDriveRefList& removed, bool floppies);

    void refreshDrives(bool floppies);
    bool floppiesScanned() const noexcept { return mFloppiesScanned; }

protected:
    // For test doubles that hold their own drives: nothing is scanned.
    struct NoScan {};
    explicit DiskManagerNt(NoScan);

private:
    bool mFloppiesScanned = false;
    std::map<std::u16string, DiskDriveRef> mDrivesByPath;
};

// The fixed drives' identities as machine entropy: per drive its model and
// serial texts, or without a serial its capacity in bytes (8 bytes, little
// endian). One instance, made before the program's entry, is registered for
// the whole run (DiskManager.cpp).
class DiskManagerEntropyProvider : public Utilities::EntropyProvider {
public:
    using Sink = Utilities::EntropySink;
    void provideEntropy(Sink& sink) override;
};

} // namespace Tovra::Disk
