#include "Filesystem/Ntfs/NTFSSecurityDescriptor.h"

#include "Core/ByteOrder.h"

#include <cstring>
#include <string>

namespace Tovra::Filesystem {

using namespace NTFSSecurityDescriptorLayout;

NTFSSecurityDescriptor::NTFSSecurityDescriptor(const std::uint8_t* source, std::uint64_t length)
    : source_(source), length_(length)
{
}

bool NTFSSecurityDescriptor::parse()
{
    clear();
    if (!source_ || length_ < kHeaderLength || source_[kRevision] != 1 || source_[kSbz1] != 0) {
        clear();
        return false;
    }
    const auto at = [&](std::size_t field) { return Core::loadLittleEndian32(source_ + field); };
    const std::uint32_t ownerOffset = at(kOffsetOwner);
    const std::uint32_t groupOffset = at(kOffsetGroup);
    const std::uint32_t saclOffset = at(kOffsetSacl);
    const std::uint32_t daclOffset = at(kOffsetDacl);
    const auto inside = [&](std::uint32_t offset) { return offset != 0 && offset < length_; };
    bool ok = inside(ownerOffset) && inside(groupOffset);
    if (ok) {
        owner_ = std::make_shared<NTFSSid>(source_ + ownerOffset, static_cast<std::size_t>(length_ - ownerOffset));
        group_ = std::make_shared<NTFSSid>(source_ + groupOffset, static_cast<std::size_t>(length_ - groupOffset));
        ok = owner_->isValid() && group_->isValid();
    }
    if (ok && daclOffset != 0) {
        dacl_ = inside(daclOffset) ? std::make_shared<NTFSAccessControlList>(
                                         source_ + daclOffset, static_cast<std::size_t>(length_ - daclOffset))
                                   : nullptr;
        ok = dacl_ && dacl_->parse();
    }
    if (ok && saclOffset != 0) {
        sacl_ = inside(saclOffset) ? std::make_shared<NTFSAccessControlList>(
                                         source_ + saclOffset, static_cast<std::size_t>(length_ - saclOffset))
                                   : nullptr;
        ok = sacl_ && sacl_->parse();
    }
    if (!ok) {
        clear();
        return false;
    }
    std::memcpy(header_, source_, kHeaderLength);
    return true;
}

void NTFSSecurityDescriptor::clear()
{
    owner_ = std::make_shared<NTFSSid>();
    group_ = std::make_shared<NTFSSid>();
    sacl_.reset();
    dacl_.reset();
}

std::uint64_t NTFSSecurityDescriptor::getLength() const
{
    return kHeaderLength + owner_->getLength() + group_->getLength() + (sacl_ ? sacl_->getLength() : 0) +
           (dacl_ ? dacl_->getLength() : 0);
}

bool NTFSSecurityDescriptor::write(std::uint8_t* buffer, std::uint64_t size) const
{
    const std::uint64_t length = getLength();
    if (size < length || !owner_->isValid() || !group_->isValid())
        return false;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length), 0);
    std::memcpy(out.data(), header_, kHeaderLength);
    std::size_t offset = kHeaderLength;
    const auto place = [&](std::size_t field, std::size_t written) {
        Core::storeLittleEndian32(out.data() + field, written != 0 ? static_cast<std::uint32_t>(offset) : 0);
        offset += written;
        return true;
    };
    place(kOffsetDacl, dacl_ ? dacl_->write(out.data() + offset, out.size() - offset) : 0);
    place(kOffsetSacl, sacl_ ? sacl_->write(out.data() + offset, out.size() - offset) : 0);
    place(kOffsetOwner, owner_->write(out.data() + offset, out.size() - offset));
    place(kOffsetGroup, group_->write(out.data() + offset, out.size() - offset));
    if (offset != length)
        return false;
    std::memcpy(buffer, out.data(), out.size());
    return true;
}

std::vector<std::uint8_t> NTFSSecurityDescriptor::toBytes() const
{
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(getLength()));
    if (!write(bytes.data(), bytes.size()))
        bytes.clear();
    return bytes;
}

bool NTFSSecurityDescriptor::replaceSid(const NTFSSid& oldSid, const NTFSSid& newSid)
{
    if (oldSid.getLength() != newSid.getLength())
        return false;
    bool changed = owner_->replaceIfEqual(oldSid, newSid);
    changed = group_->replaceIfEqual(oldSid, newSid) || changed;
    for (std::size_t i = 0; i < getDaclEntryCount(); ++i)
        changed = dacl_->getEntry(i)->getSid()->replaceIfEqual(oldSid, newSid) || changed;
    return changed;
}

std::uint16_t NTFSSecurityDescriptor::getControl() const
{
    return Core::loadLittleEndian16(header_ + kControl);
}

std::shared_ptr<NTFSAccessControlEntry> NTFSSecurityDescriptor::getDaclEntry(std::size_t index) const
{
    return dacl_ ? dacl_->getEntry(index) : nullptr;
}

std::shared_ptr<NTFSAccessControlEntry> NTFSSecurityDescriptor::getSaclEntry(std::size_t index) const
{
    return sacl_ ? sacl_->getEntry(index) : nullptr;
}

namespace {

using namespace NTFSAceLayout;

// Generic rights as they apply to files and directories.
std::uint32_t mapGenericRights(std::uint32_t mask)
{
    std::uint32_t mapped = mask & 0x0FFFFFFF;
    if (mask & 0x80000000)
        mapped |= 0x00120089;
    if (mask & 0x40000000)
        mapped |= 0x00120116;
    if (mask & 0x20000000)
        mapped |= 0x001200A0;
    if (mask & 0x10000000)
        mapped |= 0x001F01FF;
    return mapped;
}

bool isCreatorSid(const NTFSSid& sid, std::uint32_t which)
{
    return sid.getIdentifierAuthority() == 3 && sid.getSubAuthorityCount() == 1 && sid.getSubAuthority(0) == which;
}

} // namespace

std::vector<std::uint8_t> NTFSSecurityDescriptor::inheritFrom(const std::uint8_t* parent, std::uint64_t length,
                                                              bool directory)
{
    const auto& fallback = getCannedSecurityDescriptor(NTFSCannedDescriptor::readWriteSystemFile);
    NTFSSecurityDescriptor source(parent, length);
    if (!parent || !source.parse())
        return fallback;
    auto dacl = std::make_shared<NTFSAccessControlList>();
    const auto effective = [&](const NTFSAccessControlEntry& ace, std::uint8_t flags) {
        const NTFSSid& sid = isCreatorSid(*ace.getSid(), 0)   ? *source.getOwner()
                             : isCreatorSid(*ace.getSid(), 1) ? *source.getGroup()
                                                              : *ace.getSid();
        dacl->addEntry(
            std::make_shared<NTFSAccessControlEntry>(ace.getType(), flags, mapGenericRights(ace.getAccessMask()), sid));
    };
    const auto inheritOnly = [&](const NTFSAccessControlEntry& ace) {
        const auto flags = static_cast<std::uint8_t>((ace.getFlags() & (kObjectInherit | kContainerInherit)) |
                                                     kInheritOnly | kInherited);
        dacl->addEntry(
            std::make_shared<NTFSAccessControlEntry>(ace.getType(), flags, ace.getAccessMask(), *ace.getSid()));
    };
    for (std::size_t i = 0; i < source.getDaclEntryCount(); ++i) {
        const NTFSAccessControlEntry& ace = *source.getDaclEntry(i);
        const std::uint8_t flags = ace.getFlags();
        if (!directory) {
            if (flags & kObjectInherit)
                effective(ace, kInherited);
            continue;
        }
        const bool propagates = (flags & (kObjectInherit | kContainerInherit)) && !(flags & kNoPropagateInherit);
        if (flags & kContainerInherit) {
            const bool generic = (ace.getAccessMask() & 0xF0000000) != 0 || isCreatorSid(*ace.getSid(), 0) ||
                                 isCreatorSid(*ace.getSid(), 1);
            if (propagates && generic) {
                // The effective rights for the directory itself, the original for its children.
                effective(ace, kInherited);
                inheritOnly(ace);
            } else if (propagates) {
                dacl->addEntry(std::make_shared<NTFSAccessControlEntry>(
                    ace.getType(),
                    static_cast<std::uint8_t>((flags & (kObjectInherit | kContainerInherit)) | kInherited),
                    ace.getAccessMask(), *ace.getSid()));
            } else {
                effective(ace, kInherited);
            }
        } else if (propagates) {
            inheritOnly(ace);
        }
    }
    std::size_t aclLength = NTFSAclLayout::kHeaderLength;
    for (std::size_t i = 0; i < dacl->getEntryCount(); ++i)
        aclLength += dacl->getEntry(i)->getLength();
    // Split entries can outgrow what an ACL can hold.
    if (dacl->getEntryCount() == 0 || aclLength > 0xFFFF)
        return fallback;
    NTFSSecurityDescriptor child(nullptr, 0);
    child.header_[kRevision] = 1;
    Core::storeLittleEndian16(
        child.header_ + kControl,
        static_cast<std::uint16_t>(kSelfRelativeDaclPresent | (source.getControl() & kDaclAutoInherited)));
    child.owner_ = std::make_shared<NTFSSid>(source.getOwner()->getBytes(), source.getOwner()->getLength());
    child.group_ = std::make_shared<NTFSSid>(source.getGroup()->getBytes(), source.getGroup()->getLength());
    child.dacl_ = dacl;
    auto bytes = child.toBytes();
    return bytes.empty() ? fallback : bytes;
}

namespace {

struct CannedAce {
    std::uint8_t flags;
    std::uint32_t mask;
    const char* sid;
    std::uint16_t size;
};

// A self-relative image: header, a DACL of the declared size at 20, owner
// and group at their offsets, zeros up to the total length.
std::vector<std::uint8_t> buildImage(std::initializer_list<CannedAce> aces, std::uint16_t aclSize, const char* owner,
                                     std::uint32_t ownerOffset, const char* group, std::uint32_t groupOffset,
                                     std::size_t total)
{
    std::vector<std::uint8_t> image(total, 0);
    image[kRevision] = 1;
    Core::storeLittleEndian16(image.data() + kControl, kSelfRelativeDaclPresent);
    Core::storeLittleEndian32(image.data() + kOffsetOwner, ownerOffset);
    Core::storeLittleEndian32(image.data() + kOffsetGroup, groupOffset);
    Core::storeLittleEndian32(image.data() + kOffsetDacl,
                              static_cast<std::uint32_t>(NTFSSecurityDescriptorLayout::kHeaderLength));
    std::uint8_t* acl = image.data() + NTFSSecurityDescriptorLayout::kHeaderLength;
    acl[NTFSAclLayout::kRevision] = NTFSAclLayout::kRevisionValue;
    Core::storeLittleEndian16(acl + NTFSAclLayout::kSize, aclSize);
    Core::storeLittleEndian16(acl + NTFSAclLayout::kCount, static_cast<std::uint16_t>(aces.size()));
    std::size_t offset = NTFSAclLayout::kHeaderLength;
    for (const CannedAce& ace : aces) {
        auto sid = NTFSSid::fromString(std::string(ace.sid));
        acl[offset + kType] = 0;
        acl[offset + kFlags] = ace.flags;
        Core::storeLittleEndian16(acl + offset + kSize, ace.size);
        Core::storeLittleEndian32(acl + offset + kMask, ace.mask);
        sid->write(acl + offset + kSid, aclSize - offset - kSid);
        offset += ace.size;
    }
    NTFSSid::fromString(std::string(owner))->write(image.data() + ownerOffset, total - ownerOffset);
    NTFSSid::fromString(std::string(group))->write(image.data() + groupOffset, total - groupOffset);
    return image;
}

constexpr const char* kSystem = "S-1-5-18";
constexpr const char* kAdministrators = "S-1-5-32-544";
constexpr const char* kUsers = "S-1-5-32-545";
constexpr const char* kAuthenticatedUsers = "S-1-5-11";
constexpr const char* kEveryone = "S-1-1-0";
constexpr const char* kCreatorOwner = "S-1-3-0";

std::vector<std::uint8_t> systemFile(std::uint32_t mask)
{
    return buildImage({{0, mask, kSystem, 20}, {0, mask, kAdministrators, 24}}, 52, kAdministrators, 72,
                      kAdministrators, 88, 104);
}

} // namespace

const std::vector<std::uint8_t>& getCannedSecurityDescriptor(NTFSCannedDescriptor kind)
{
    static const std::vector<std::uint8_t> readOnly = systemFile(0x00120089);
    static const std::vector<std::uint8_t> readWrite = systemFile(0x0012019F);
    static const std::vector<std::uint8_t> root2000 =
        buildImage({{0x03, 0x001F01FF, kSystem, 20}, {0x03, 0x001F01FF, kAdministrators, 24}}, 52, kAdministrators, 72,
                   kAdministrators, 88, 104);
    static const std::vector<std::uint8_t> rootXp = buildImage({{0x03, 0x001F01FF, kAdministrators, 24},
                                                                {0x03, 0x001F01FF, kSystem, 20},
                                                                {0x0B, 0x10000000, kCreatorOwner, 20},
                                                                {0x03, 0x001200A9, kUsers, 24},
                                                                {0x02, 0x00000004, kUsers, 24},
                                                                {0x0A, 0x00000002, kUsers, 24},
                                                                {0x00, 0x001200A9, kEveryone, 20}},
                                                               4096, kAdministrators, 4116, kSystem, 4132, 4608);
    static const std::vector<std::uint8_t> rootVista = buildImage({{0x00, 0x001F01FF, kAdministrators, 24},
                                                                   {0x0B, 0x10000000, kAdministrators, 24},
                                                                   {0x00, 0x001F01FF, kSystem, 20},
                                                                   {0x0B, 0x10000000, kSystem, 20},
                                                                   {0x00, 0x001301BF, kAuthenticatedUsers, 20},
                                                                   {0x0B, 0xE0010000, kAuthenticatedUsers, 20},
                                                                   {0x00, 0x001200A9, kUsers, 24},
                                                                   {0x0B, 0xA0000000, kUsers, 24}},
                                                                  4096, kSystem, 4116, kSystem, 4128, 8192);
    switch (kind) {
    case NTFSCannedDescriptor::readOnlySystemFile:
        return readOnly;
    case NTFSCannedDescriptor::readWriteSystemFile:
        return readWrite;
    case NTFSCannedDescriptor::rootDirectoryWindows2000:
        return root2000;
    case NTFSCannedDescriptor::rootDirectoryWindowsXP:
        return rootXp;
    case NTFSCannedDescriptor::rootDirectoryWindowsVista:
        break;
    }
    return rootVista;
}

const std::vector<std::uint8_t>& getDefaultSecurityDescriptor(std::uint64_t recordNumber)
{
    // Everyone has full control, and it is inherited; the ACEs keep 4 bytes
    // of padding after their SIDs.
    static const std::vector<std::uint8_t> everyoneFull =
        buildImage({{0x09, 0x10000000, kEveryone, 24}, {0x02, 0x001F01FF, kEveryone, 24}}, 56, kAdministrators, 76,
                   kAdministrators, 92, 108);
    switch (recordNumber) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 6:
    case 7:
    case 8:
    case 10:
        return getCannedSecurityDescriptor(NTFSCannedDescriptor::readOnlySystemFile);
    case 3:
    case 9:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return getCannedSecurityDescriptor(NTFSCannedDescriptor::readWriteSystemFile);
    default:
        return everyoneFull;
    }
}

} // namespace Tovra::Filesystem
