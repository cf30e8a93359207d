// The firmware's boot entries around a copy or restore: captured into the
// source drive's property set, the destination's stale entries deleted and
// the saved ones written back onto the restored partitions.
#pragma once

#include "Efi/EfiEnvironmentVariables.h"
#include "Efi/EfiLoadOption.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Efi {

inline constexpr std::uint32_t SBootVariables = Utilities::computePropertyId("SBootVariables");
inline constexpr std::uint32_t SBootVariableIds = Utilities::computePropertyId("SBootVariableIds");
inline constexpr std::uint32_t STimeout = Utilities::computePropertyId("STimeout");

class Uefi {
public:
    // True when the entry names the destination disk or partition.
    using EntryTest = std::function<bool(const EfiLoadOption&)>;
    // Moves a saved entry onto a restored partition; false when it names none
    // of the source's partitions.
    using Retarget = std::function<bool(EfiLoadOption&)>;

    Uefi();
    explicit Uefi(EfiEnvironmentVariables& vars);
    // Captures the machine's entries and splits them by belongs.
    Uefi(EfiEnvironmentVariables& vars, const EntryTest& belongs);

    // "Uefi::fixEFIBoot" (default false), "Uefi::disable" (default false),
    // "Uefi::pathRetarget" (default true); the defaults without a settings store.
    static bool fixEfiBootSetting();
    static bool disabledSetting();
    static bool pathRetargetSetting();

    bool isAvailable();
    static bool hasBootVariables(const Utilities::PropertySet& set) { return set.contains(SBootVariables); }

    // False when the firmware keeps no variables.
    bool captureVars(Utilities::PropertySet& set);
    // Deletes the captured entries and takes them out of BootOrder; then the
    // source's saved entries that retarget accepts are written under free
    // ids where the captured ones stood.
    void restoreVars(const Utilities::PropertySet& source, const Retarget& retarget);

    static std::uint16_t nextFreeId(const std::vector<std::uint16_t>& ids);
    std::vector<std::uint8_t> readVar(const std::u16string& name, const Utilities::UUID& guid);
    bool readUShort(const std::u16string& name, std::uint16_t& value);
    void writeVar(const std::u16string& name, const std::vector<std::uint8_t>& bytes);
    void writeUShort(const std::u16string& name, std::uint16_t value);
    void writeBootOrder(const std::vector<std::uint16_t>& ids);
    std::vector<std::uint16_t> readBootOrder();
    void writeLoadOption(std::uint16_t id, const EfiLoadOption& option);
    // An entry for the file on the partition under a free id, appended to
    // BootOrder; nothing when the partition gets no device path.
    void addBootEntry(const std::shared_ptr<Disk::PartitionNode>& partition, const std::u16string& file,
                      const std::u16string& description, const std::u16string& options);

    // The running Windows' own boot is changed only under Windows PE and only
    // for the disk it started from (the disk's user-interface id).
    static bool mayFixRunningSystem(std::int32_t disk);
    // The running Windows' UEFI boot files onto the EFI system partition at
    // the letter, existing files replaced: 0 when copied, 1 when nothing was
    // done. A failed copy raises.
    int copyBootFiles(char letter, std::int32_t disk);
    // The running Windows' boot manager set up with bcdedit for the loader on
    // the EFI system partition at the letter ('c' when unknown): 0, the first
    // non-zero exit code, -1 without a letter, 1 when nothing was done (also
    // when bcdedit cannot be started).
    int fixEFIBoot(const std::u16string& loaderPath, char letter, std::int32_t disk);
    // The first letter but X: whose \windows\system32\winload.efi opens; 0 for none.
    static char findWindowsDriveLetter();

    // The records of an emulated UEFI's "efivar.bin" after its 16-byte
    // header, rewritten from the current variables; false, output empty, when
    // they do not fit the input's size.
    bool rewriteDuetRecords(const std::vector<std::uint8_t>& input, std::vector<std::uint8_t>& output);
    // Rewrites "efivar.bin" of the volume labelled "EFI_DUET"; nothing when
    // there is none or the records would not fit.
    void syncDuetVariables();

    const std::vector<std::uint16_t>& capturedIds() const noexcept { return capturedIds_; }
    const std::vector<std::uint16_t>& otherIds() const noexcept { return otherIds_; }
    std::int32_t position() const noexcept { return position_; }
    const Utilities::PropertySet& captured() const noexcept { return captured_; }

private:
    // A free id whose Boot#### does not exist either; taken ids grow.
    std::uint16_t freeId(std::vector<std::uint16_t>& taken);

    EfiEnvironmentVariables* vars_;
    Utilities::PropertySet captured_;
    std::vector<std::uint16_t> capturedIds_;
    std::vector<std::uint16_t> otherIds_;
    std::int32_t position_ = -1;
};

} // namespace Tovra::Efi
