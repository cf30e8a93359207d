#include "Filesystem/VolumeAttributes/VolumeAttributes.h"

#include "Core/ByteOrder.h"
#include "Core/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"
#include "Filesystem/Manager/FilesystemManager.h"

#include <algorithm>
#include <vector>

namespace Tovra::Filesystem {

namespace {

constexpr std::int32_t kBiosIdKind = 101;
constexpr std::size_t kSignature9xOffset = 220;
constexpr std::size_t kSignatureNtOffset = 440;
constexpr std::size_t kFirstEntryType = 450;
constexpr std::uint8_t kOverlayType = 0x55;

std::u16string wide(const std::string& text)
{
    std::u16string out;
    for (unsigned char c : text)
        out += c > 0x7F ? u'\uFFFD' : static_cast<char16_t>(c);
    return out;
}

std::u16string upper(std::u16string text)
{
    for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

std::u16string decimal(std::uint64_t value)
{
    return wide(std::to_string(value));
}

// Signatures from the partition-table sector: sector 1 behind an overlay.
void readSignatures(const Disk::DiskDrive& constDrive, VolumeAttributes& attributes)
{
    auto& drive = const_cast<Disk::DiskDrive&>(constDrive);
    const auto size = static_cast<std::size_t>(std::max<std::int64_t>(drive.getBytesPerSector(), 512));
    std::vector<std::uint8_t> sector(size);
    // A sector that cannot be read gives no signatures and asks nobody: the
    // abort report reads it too, and an error raised there would compose
    // another report.
    struct QuietReads {
        Disk::DiskDrive& drive;
        Disk::DeviceErrorCallback* callback;
        ~QuietReads() { drive.setErrorCallback(callback); }
    } quiet{drive, drive.getErrorCallback()};
    drive.setErrorCallback(nullptr);
    try {
        if (!drive.read(0, 1, sector.data()))
            return;
        if (Disk::isPartitionTableSector(sector.data()) && sector[kFirstEntryType] == kOverlayType) {
            if (!drive.read(1, 1, sector.data()))
                return;
        }
    } catch (...) {
        return;
    }
    if (!Disk::isPartitionTableSector(sector.data()))
        return;
    if (const std::int32_t value = static_cast<std::int32_t>(Core::loadLittleEndian32(&sector[kSignature9xOffset]));
        value != 0)
        attributes.setSignature9x(value);
    if (const std::int32_t value = static_cast<std::int32_t>(Core::loadLittleEndian32(&sector[kSignatureNtOffset]));
        value != 0)
        attributes.setSignatureNt(value);
}

bool sameOffset(const VolumeAttributes& a, const VolumeAttributes& b)
{
    return a.has(VolumeAttributes::kPartitionOffset) && b.has(VolumeAttributes::kPartitionOffset) &&
           a.getPartitionOffset() == b.getPartitionOffset();
}

// The candidates whose signature (9x or NT) and offset equal the wanted ones.
std::size_t signatureHits(const VolumeAttributes& wanted, const std::vector<VolumeAttributes>& candidates,
                          std::uint32_t bit)
{
    const auto value = [bit](const VolumeAttributes& a) {
        return bit == VolumeAttributes::kSignature9x ? a.getSignature9x() : a.getSignatureNt();
    };
    if (!wanted.has(bit))
        return 0;
    return static_cast<std::size_t>(std::count_if(candidates.begin(), candidates.end(), [&](const VolumeAttributes& c) {
        return c.has(bit) && value(c) == value(wanted) && sameOffset(c, wanted);
    }));
}

} // namespace

void fillVolumeAttributes(const std::shared_ptr<Disk::PartitionNode>& volume, VolumeAttributes& attributes)
{
    Core::TraceScope scope("fillVolumeAttributes");
    if (volume == nullptr)
        return;
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    if (device == nullptr)
        return;
    const std::vector<Disk::DiskExtent> extents = device->getExtents();
    if (extents.empty())
        return;
    attributes.setPartitionOffset(device->getAbsoluteLba(0));
    const Disk::DiskDriveDescriptor* disk = extents.front().drive;
    if (disk == nullptr)
        return;
    if (disk->hasId(kBiosIdKind))
        attributes.setBiosId(disk->getNumericId(kBiosIdKind));
    if (disk->hasModelNumber())
        attributes.setModelNumber(wide(disk->getModelNumber()));
    if (disk->hasSerialNumber())
        attributes.setSerialNumber(wide(disk->getSerialNumber()));
    if (const auto* drive = dynamic_cast<const Disk::DiskDrive*>(disk))
        readSignatures(*drive, attributes);
}

int matchVolumeAttributes(const VolumeAttributes& wanted, std::vector<VolumeAttributes> candidates,
                          std::size_t& index)
{
    using A = VolumeAttributes;
    const bool unique9x = signatureHits(wanted, candidates, A::kSignature9x) == 1;
    const bool uniqueNt = signatureHits(wanted, candidates, A::kSignatureNt) == 1;
    std::size_t hits = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const A& c = candidates[i];
        const auto both = [&](std::uint32_t bits) { return (wanted.getFlags() & bits) == bits && (c.getFlags() & bits) == bits; };
        bool hit = false;
        if (both(A::kModelNumber | A::kSerialNumber) && upper(c.getSerialNumber()) == upper(wanted.getSerialNumber()) &&
            upper(c.getModelNumber()) == upper(wanted.getModelNumber()))
            hit = true;
        if (both(A::kBiosId) && c.getBiosId() == wanted.getBiosId())
            hit = true;
        if (unique9x && both(A::kSignature9x | A::kPartitionOffset) && c.getSignature9x() == wanted.getSignature9x() &&
            sameOffset(c, wanted))
            hit = true;
        if (uniqueNt && both(A::kSignatureNt | A::kPartitionOffset) && c.getSignatureNt() == wanted.getSignatureNt() &&
            sameOffset(c, wanted))
            hit = true;
        if (hit && sameOffset(c, wanted)) {
            if (hits == 0)
                index = i;
            ++hits;
        }
    }
    candidates.clear();
    return hits == 0 ? 1 : (hits == 1 ? 0 : 2);
}

std::ostream& dumpVolumeAttributes(std::ostream& out, const VolumeAttributes& attributes)
{
    using A = VolumeAttributes;
    const auto narrow = [](const std::u16string& text) {
        std::string s;
        for (char16_t c : text)
            s += c < 0x80 ? static_cast<char>(c) : '?';
        return s;
    };
    out << "Attribute dump" << '\n';
    if (attributes.has(A::kBiosId))
        out << "BiosId:" << static_cast<std::uint32_t>(attributes.getBiosId()) << '\n';
    if (attributes.has(A::kSignature9x))
        out << "DiskSignature9x:" << static_cast<std::uint32_t>(attributes.getSignature9x()) << '\n';
    if (attributes.has(A::kSignatureNt))
        out << "DiskSignatureNt:" << static_cast<std::uint32_t>(attributes.getSignatureNt()) << '\n';
    if (attributes.has(A::kModelNumber))
        out << "DiskModelNumber:" << narrow(attributes.getModelNumber()) << '\n';
    if (attributes.has(A::kSerialNumber))
        out << "DiskSerialNumber:" << narrow(attributes.getSerialNumber()) << '\n';
    if (attributes.has(A::kPartitionOffset))
        out << "VolumeSectorOffset:" << attributes.getPartitionOffset() << '\n';
    return out;
}

std::u16string escapeAttributeText(const std::u16string& text)
{
    std::u16string out;
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return out;
}

std::u16string formatVolumeAttributes(const VolumeAttributes& attributes)
{
    using A = VolumeAttributes;
    std::u16string out = u"<Volume=<Disk=<";
    if (attributes.has(A::kModelNumber))
        out += u"DiskModelNumber='" + escapeAttributeText(attributes.getModelNumber()) + u"',";
    if (attributes.has(A::kSerialNumber))
        out += u"DiskSerialNumber='" + escapeAttributeText(attributes.getSerialNumber()) + u"',";
    if (attributes.has(A::kBiosId))
        out += u"DiskBiosId=" + decimal(static_cast<std::uint32_t>(attributes.getBiosId())) + u",";
    if (attributes.has(A::kSignature9x))
        out += u"DiskSignature9x=" + decimal(static_cast<std::uint32_t>(attributes.getSignature9x())) + u",";
    if (attributes.has(A::kSignatureNt))
        out += u"DiskSignatureNt=" + decimal(static_cast<std::uint32_t>(attributes.getSignatureNt())) + u",";
    if (out.back() == u',')
        out.pop_back();
    out += u'>';
    if (attributes.has(A::kPartitionOffset))
        out += u",PartitionOffset=" + decimal(attributes.getPartitionOffset());
    out += u">>";
    return out;
}

std::u16string volumeAttributeErrorText(int code)
{
    switch (code) {
    case errorOk:
        return u"errorOk: No Error";
    case errorInvalidSourceFormat:
        return u"errorInvalidSourceFormat: The format of the source volume label was invalid";
    case errorBufferTooSmall:
        return u"errorBufferTooSmall: The buffer supplied was too small";
    case errorDoesntExist:
        return u"errorDoesntExist: Could not find a volume that matched the input";
    case errorMultipleMatches:
        return u"errorMultipleMatches: Found more than one volume that matched the input";
    case errorNotEnoughInfo:
        return u"errorNotEnoughInfo: Could not get enough information about the volume to make an attribute string";
    default:
        return u"An unknown error code was returned (" + wide(std::to_string(code)) + u")";
    }
}


namespace {

// The volumes of every container of the volume-container service, whose
// absence is an internal fault.
std::vector<std::shared_ptr<Disk::PartitionNode>> allVolumes()
{
    std::vector<std::shared_ptr<Disk::PartitionNode>> volumes;
    for (const auto& container : Corvane::CorvaneMgr::getStaticHandle().getVolumeContainerManager()->getVolumeContainers())
        for (const auto& volume : container->getVolumes(-1))
            if (volume)
                volumes.push_back(volume);
    return volumes;
}

std::u16string lowered(std::u16string text)
{
    ExtLib::ucs2ToLowerInPlace(text);
    return text;
}

bool volumeMatches(const std::shared_ptr<Disk::PartitionNode>& volume, const std::u16string& source, int mode)
{
    if (mode == 1) {
        auto* filesystems = dynamic_cast<FilesystemManager*>(
            Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
        return filesystems != nullptr && lowered(filesystems->getVolumeName(volume)) == lowered(source);
    }
    if (mode == 2) {
        const auto device = volume->getBlockDevice();
        const std::u16string name = device ? device->getName() : std::u16string();
        return !name.empty() && !source.empty() &&
               ExtLib::ucs2UpperChar(name.front()) == ExtLib::ucs2UpperChar(source.front());
    }
    return false;
}

} // namespace

int makeVolumeAttributeString(const std::u16string& source, char16_t* buffer, std::size_t& length, int mode)
{
    Core::TraceScope scope("VolumeAttributes", "makeVolumeAttributeString");
    const auto volumes = allVolumes();
    if (volumes.empty())
        return errorDoesntExist;
    std::u16string text;
    bool found = false;
    for (const auto& volume : volumes) {
        if (!volumeMatches(volume, source, mode))
            continue;
        if (found)
            return errorMultipleMatches;
        found = true;
        VolumeAttributes attributes;
        fillVolumeAttributes(volume, attributes);
        if (!attributes.isComplete())
            return errorNotEnoughInfo;
        text = formatVolumeAttributes(attributes);
    }
    if (!found)
        return errorDoesntExist;
    if (buffer == nullptr || text.size() + 1 > length)
        return errorBufferTooSmall;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = u'\0';
    length = text.size() + 1;
    return errorOk;
}

void writeVolumeAttributesReport(std::ostream& out)
{
    const auto& disks = identifierDiskTable();
    if (disks.empty())
        return;
    out << "Volume attributes" << '\n' << "=================" << '\n';
    for (const auto& disk : disks) {
        std::size_t position = 0;
        for (const auto& volume : disk.volumes) {
            if (!volume)
                continue;
            VolumeAttributes attributes;
            fillVolumeAttributes(volume, attributes);
            out << disk.number + 1 << '.' << ++position << ':' << '\n';
            dumpVolumeAttributes(out, attributes);
        }
    }
}

} // namespace Tovra::Filesystem
