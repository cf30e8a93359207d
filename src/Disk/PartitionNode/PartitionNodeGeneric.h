// An area that no more specific class describes, with the role, format,
// flags and name it was made with.
#pragma once

#include "Disk/PartitionNode/PartitionNode.h"

namespace Tovra::Disk {

class PartitionNodeGeneric : public PartitionNode {
public:
    PartitionNodeGeneric(const std::shared_ptr<BlockDevice>& device, PartitionNodeRole role,
                         PartitionNodeFormat format, bool hidden, bool readOnly, bool active, const std::string& name);
    ~PartitionNodeGeneric() override;

    PartitionNodeRole getRole() const override;
    PartitionNodeFormat getFormat() const override;
    // The size text, then one space and the name when there is one.
    std::string getDescription() const override;
    bool isHidden() const override;
    bool isReadOnly() const override;
    bool isActive() const override;
    // The name.
    std::string getUniqueId() const override;
    std::shared_ptr<BlockDevice> getBlockDevice() const override;
    void setBlockDevice(const std::shared_ptr<BlockDevice>& device) override;
    void doAccept(PartitionNodeVisitor& visitor) override;
    // One block of zeros at block 0 unless the format is Unformatted.
    void doUnformat() override;

private:
    std::shared_ptr<BlockDevice> mDevice;
    PartitionNodeRole mRole;
    PartitionNodeFormat mFormat;
    bool mHidden;
    bool mReadOnly;
    bool mActive;
    std::string mName;
};

} // namespace Tovra::Disk
