// UEFI device paths: typed nodes back to back up to an end node. Hard-drive
// media, file-path media and end nodes are understood; every other node is
// kept as read. Reads are bounded by the bytes given; bad bytes make the
// node and its path invalid.
#pragma once

#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {
class PartitionNode;
}

namespace Tovra::Efi {

class EfiDevicePathNode {
public:
    virtual ~EfiDevicePathNode();
    virtual std::string dump() const = 0;
    virtual std::uint16_t length() const = 0;
    virtual bool isEnd() const { return false; }
    virtual bool isHardwareSpecific() const { return false; }
    // Writes at the cursor, both updated; false when a field does not fit
    // (the fields before it stay written) or the node is invalid.
    virtual bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const = 0;
    virtual std::shared_ptr<EfiDevicePathNode> createCopy() const = 0;
    virtual bool operator==(const EfiDevicePathNode& other) const = 0;

    bool isValid() const noexcept { return valid_; }

protected:
    bool valid_ = false;
};

using EfiDevicePathNodeRef = std::shared_ptr<EfiDevicePathNode>;

class EfiDevicePathNodeEnd : public EfiDevicePathNode {
public:
    // Written 7F, the published type; FF is read as well.
    static constexpr std::uint8_t kType = 0x7F;
    static constexpr std::uint8_t kSubtype = 0xFF;
    static bool accepts(std::uint8_t type, std::uint8_t subtype)
    {
        return (type & 0x7F) == 0x7F && subtype == kSubtype;
    }

    EfiDevicePathNodeEnd();
    // data: the bytes after type and subtype.
    EfiDevicePathNodeEnd(const std::uint8_t* data, std::size_t count);

    std::string dump() const override { return {}; }
    std::uint16_t length() const override { return 4; }
    bool isEnd() const override { return true; }
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    EfiDevicePathNodeRef createCopy() const override;
    bool operator==(const EfiDevicePathNode& other) const override;
};

class EfiDevicePathNodeFilePathMedia : public EfiDevicePathNode {
public:
    static bool accepts(std::uint8_t type, std::uint8_t subtype) { return type == 4 && subtype == 4; }

    explicit EfiDevicePathNodeFilePathMedia(const std::u16string& path);
    EfiDevicePathNodeFilePathMedia(const std::uint8_t* data, std::size_t count);

    std::string dump() const override;
    std::uint16_t length() const override { return length_; }
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    EfiDevicePathNodeRef createCopy() const override;
    bool operator==(const EfiDevicePathNode& other) const override;

    const std::u16string& path() const noexcept { return path_; }

private:
    std::uint16_t length_ = 0;
    std::u16string path_;
};

class EfiDevicePathNodeHardDriveMedia : public EfiDevicePathNode {
public:
    static constexpr std::uint8_t kFormatMbr = 1;
    static constexpr std::uint8_t kFormatGpt = 2;
    static constexpr std::uint8_t kSignatureNone = 0;
    static constexpr std::uint8_t kSignatureMbr = 1;
    static constexpr std::uint8_t kSignatureGuid = 2;
    static bool accepts(std::uint8_t type, std::uint8_t subtype) { return type == 4 && subtype == 1; }

    EfiDevicePathNodeHardDriveMedia(std::uint32_t partition, std::uint64_t start, std::uint64_t size,
                                    std::uint32_t mbrSignature);
    EfiDevicePathNodeHardDriveMedia(std::uint32_t partition, std::uint64_t start, std::uint64_t size,
                                    const Utilities::UUID& guid);
    EfiDevicePathNodeHardDriveMedia(const std::uint8_t* data, std::size_t count);

    std::string dump() const override;
    std::uint16_t length() const override { return length_; }
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    EfiDevicePathNodeRef createCopy() const override;
    bool operator==(const EfiDevicePathNode& other) const override;

    std::uint32_t partition() const noexcept { return partition_; }
    std::uint64_t start() const noexcept { return start_; }
    std::uint64_t size() const noexcept { return size_; }
    const Utilities::UUID& gptSignature() const noexcept { return gptSignature_; }
    std::uint32_t mbrSignature() const noexcept { return mbrSignature_; }
    std::uint8_t partitionFormat() const noexcept { return partitionFormat_; }
    std::uint8_t signatureType() const noexcept { return signatureType_; }

private:
    std::uint32_t partition_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
    Utilities::UUID gptSignature_{};
    std::uint32_t mbrSignature_ = 0;
    std::uint8_t partitionFormat_ = 0;
    std::uint8_t signatureType_ = 0;
    std::uint16_t length_ = 42;
};

class EfiDevicePathNodeUnknown : public EfiDevicePathNode {
public:
    EfiDevicePathNodeUnknown(std::uint8_t type, std::uint8_t subtype, const std::uint8_t* data, std::size_t count);

    std::string dump() const override;
    std::uint16_t length() const override { return length_; }
    bool isHardwareSpecific() const override { return type_ >= 1 && type_ <= 3; }
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const override;
    EfiDevicePathNodeRef createCopy() const override;
    bool operator==(const EfiDevicePathNode& other) const override;

private:
    std::uint8_t type_ = 0;
    std::uint8_t subtype_ = 0;
    std::uint16_t length_ = 0;
    std::vector<std::uint8_t> data_;
};

// A kind of node that can be made from bytes; formats are tried in the order
// they were made.
class EfiDevicePathNodeFormat {
public:
    EfiDevicePathNodeFormat();
    virtual ~EfiDevicePathNodeFormat();
    EfiDevicePathNodeFormat(const EfiDevicePathNodeFormat&) = delete;
    EfiDevicePathNodeFormat& operator=(const EfiDevicePathNodeFormat&) = delete;

    // Empty for a pair of another kind; the node, valid or not, for its own.
    virtual EfiDevicePathNodeRef makeNode(std::uint8_t type, std::uint8_t subtype, const std::uint8_t* data,
                                          std::size_t count) const = 0;
    static const std::vector<const EfiDevicePathNodeFormat*>& formats();
};

template <class Node>
class EfiDevicePathNodeFormatType : public EfiDevicePathNodeFormat {
public:
    EfiDevicePathNodeRef makeNode(std::uint8_t type, std::uint8_t subtype, const std::uint8_t* data,
                                  std::size_t count) const override
    {
        if (!Node::accepts(type, subtype))
            return {};
        return std::make_shared<Node>(data, count);
    }
};

class EfiDevicePath {
public:
    // true: one end node; false: empty and invalid.
    explicit EfiDevicePath(bool withEnd = false);
    EfiDevicePath(const std::uint8_t* data, std::size_t count);
    // The file on the partition: its hard-drive node, the file-path node and
    // the end; empty and invalid when the partition gets no node.
    EfiDevicePath(const std::shared_ptr<Disk::PartitionNode>& partition, const std::u16string& file);
    EfiDevicePath(const EfiDevicePath& other);
    EfiDevicePath& operator=(const EfiDevicePath&) = delete;
    virtual ~EfiDevicePath();

    // Up to and including the first end node; false when a node is bad or
    // no end node lies within the bytes.
    bool loadData(const std::uint8_t* data, std::size_t count);
    bool generateData(std::uint8_t*& cursor, std::size_t& remaining) const;
    std::string dump() const;
    bool operator==(const EfiDevicePath& other) const;

    // The node of a captured partition (disk and volume descriptions of an
    // image, the volume's first block on its disk); nodes().size() when the
    // path names no such partition or the descriptions cannot name one.
    std::size_t findNode(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                         std::uint64_t start) const;
    bool containsNode(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet,
                      std::uint64_t start) const;
    // Replaces the captured partition's node by the target's; with strip the
    // hardware nodes go too. False, the path unchanged, when there is no such
    // node or no valid target node.
    bool retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet, std::uint64_t start,
                  const std::shared_ptr<EfiDevicePathNodeHardDriveMedia>& target, bool strip);
    // The same onto the node makeNode gives the target partition.
    bool retarget(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet, std::uint64_t start,
                  const std::shared_ptr<Disk::PartitionNode>& target, bool strip);
    // The hard-drive node of a partition of a disk the system sees now (one
    // extent on a disk with an external id, a primary slot, an MBR signature
    // or a GPT unique id); empty when none can be made.
    static std::shared_ptr<EfiDevicePathNodeHardDriveMedia>
    makeNode(const std::shared_ptr<Disk::PartitionNode>& partition);
    // The node of a captured partition as findNode builds it; empty when the
    // descriptions cannot name one.
    static std::shared_ptr<EfiDevicePathNodeHardDriveMedia>
    capturedNode(const Utilities::PropertySet& diskSet, const Utilities::PropertySet& volumeSet, std::uint64_t start);

    bool isValid() const noexcept { return valid_; }
    std::uint32_t totalLength() const noexcept { return totalLength_; }
    const std::vector<EfiDevicePathNodeRef>& nodes() const noexcept { return nodes_; }

protected:
    bool valid_ = false;
    std::uint32_t totalLength_ = 0;
    std::vector<EfiDevicePathNodeRef> nodes_;
};

using EfiDevicePathRef = std::shared_ptr<EfiDevicePath>;

// "Boot" and four upper-case hexadecimal digits.
std::u16string generateBootOrderVariableName(std::uint16_t number);

} // namespace Tovra::Efi
