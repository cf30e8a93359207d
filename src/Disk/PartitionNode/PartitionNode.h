// The base of every node of a disk's partition graph.
#pragma once

#include "Disk/PartitionNode/PartitionNodeRole.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class BlockDevice;
class BlockRangeCallback;
class PartitionNode;
class PartitionNodeVisitor;

using PartitionNodePtr = std::shared_ptr<PartitionNode>;

// The kinds of volume ids a node carries.
enum class VolumeIdKind : std::int32_t {
    VolumeId = 0,
    ContainerId = 1,
    DeviceParentPath = 2, // computed from the block device's name
    ArcId = 3,
    PartitionOrderId = 4,
    OsId = 5,
    DiskIds = 6, // a list
    DeviceName = 7, // computed from the block device
};

using VolumeIdList = std::vector<std::u16string>;

// A node covers a block range through its own block device, normally a
// one-extent window onto its parent's device. Containers implement the
// child operations; the base refuses them. The base keeps no parent link.
class PartitionNode {
public:
    // Hears of the children added to and deleted from the nodes it observes.
    // Both directions are plain references; whichever of node and observer
    // goes first takes itself off the other's list.
    class Observer {
    public:
        Observer() = default;
        Observer(const Observer&) = delete;
        Observer& operator=(const Observer&) = delete;
        // Detaches from every node still observed.
        virtual ~Observer();
        virtual void notifyAddedChild(const PartitionNodePtr& child);
        // Called while the child is still in its place.
        virtual void notifyDeletedChild(const PartitionNodePtr& child);

        // A node observed twice is told twice.
        void observe(PartitionNode& node);
        void unobserve(PartitionNode& node);
        bool isObserving(const PartitionNode& node) const;

    private:
        friend class PartitionNode;
        std::vector<PartitionNode*> mObserved;
    };

    PartitionNode();
    PartitionNode(const PartitionNode&) = delete;
    PartitionNode& operator=(const PartitionNode&) = delete;
    virtual ~PartitionNode();

    virtual PartitionNodeRole getRole() const = 0;
    virtual PartitionNodeFormat getFormat() const = 0;
    // Rewrites the node's partition type; base false.
    virtual bool setRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format);
    // Stored with volume descriptions; every node answers 4.
    virtual std::uint16_t getVolumePartitionType() const;
    virtual std::string getDescription() const;
    virtual bool isHidden() const;
    virtual bool isReadOnly() const;
    virtual bool isActive() const;
    // An entry of a primary table (a master-boot-record slot, any GPT entry).
    virtual bool hasPrimarySlot() const;
    virtual std::uint64_t getSlotNumber() const;
    virtual std::string getUniqueId() const;
    virtual std::u16string getName() const;
    virtual std::shared_ptr<BlockDevice> getBlockDevice() const = 0;
    // Base ignores the device.
    virtual void setBlockDevice(const std::shared_ptr<BlockDevice>& device);
    // Metadata nodes report their blocks to the callback; base nothing.
    virtual void callbackOnMetaDataBlocks(BlockRangeCallback& callback);
    virtual PartitionNodePtr createCopy() const;
    virtual bool isContainer() const;
    virtual std::uint64_t getChildCount() const;
    virtual PartitionNodePtr getChild(std::uint64_t index) const;
    // The questions asked before the graph cuts, moves, removes, splits or
    // merges the node: resize permission, removal permission, and for the
    // last two "unallocated" answers (free space says yes).
    virtual bool canSetStart(std::int64_t newStart) const;
    virtual bool canSetFinish(std::int64_t newFinish) const;
    virtual bool canRemove() const;
    virtual bool isUnallocated() const;
    virtual bool canMergeWith(const PartitionNode& other) const;
    // Moves extent 0 of the block device; without keepFinish the length stays.
    virtual void setStart(std::int64_t newStart, bool keepFinish);
    // The new exclusive end of extent 0 on the parent.
    virtual void setFinish(std::int64_t newFinish);
    virtual bool doAcceptPre(PartitionNodeVisitor& visitor);
    virtual void doAcceptPost(PartitionNodeVisitor& visitor);
    virtual void doAccept(PartitionNodeVisitor& visitor);
    virtual bool doHide();
    virtual void doUnHide();
    virtual bool doMarkReadOnly();
    virtual void doMarkWritable();
    virtual bool doActivate();
    virtual void doDeActivate();
    virtual void doSetName(const std::u16string& name);
    virtual PartitionNodePtr doAddChild(std::int64_t start, std::int64_t count, PartitionNodeRole role,
                                        PartitionNodeFormat format, bool useGivenSlot, std::uint64_t slot);
    virtual bool prepareDeleteChild(std::uint64_t index);
    virtual void doDeleteChild(std::uint64_t index);
    virtual bool doMoveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd);
    virtual bool doTruncateChild(std::uint64_t index, std::int64_t newCount);
    virtual bool doExpandChild(std::uint64_t index, std::int64_t newCount);
    virtual void doUnformat();

    // Pre step, the children's subtrees in index order, post step for a
    // container (the post step also after a pre step that said no); the
    // leaf step otherwise. The child count is read again before every child.
    void accept(PartitionNodeVisitor& visitor);

    // The container picks the first free slot unless useGivenSlot is set.
    // Observers hear of a child that was made.
    PartitionNodePtr addChild(std::int64_t start, std::int64_t count, PartitionNodeRole role,
                              PartitionNodeFormat format, bool useGivenSlot, std::uint64_t slot);
    // False (nobody told) when the container refuses.
    bool deleteChild(std::uint64_t index);
    bool moveChild(std::uint64_t index, std::int64_t newStart, bool keepEnd);
    bool truncateChild(std::uint64_t index, std::int64_t newCount);
    bool expandChild(std::uint64_t index, std::int64_t newCount);

    void allowRemoval(bool allow) noexcept { mAllowRemoval = allow; }
    void allowResize(bool allow) noexcept { mAllowResize = allow; }
    bool isRemovalAllowed() const noexcept { return mAllowRemoval; }
    bool isResizeAllowed() const noexcept { return mAllowResize; }

    bool hide();
    void unHide();
    bool markReadOnly();
    void markWritable();
    bool activate();
    void deActivate();
    // Whether the name reads back as given.
    bool setName(const std::u16string& name);
    // The children first, then the node itself.
    void unformat();

    void notifyObserversAddedChild(const PartitionNodePtr& child);
    void notifyObserversDeletedChild(const PartitionNodePtr& child);

    std::u16string getVolumeId(VolumeIdKind kind) const;
    // Kinds 0-5 and 7 append to the list; kind 6 replaces it with the
    // stored list. Other kinds leave it alone and answer "".
    std::u16string getVolumeId(VolumeIdKind kind, VolumeIdList& ids) const;
    void setVolumeId(const std::u16string& id, VolumeIdKind kind);
    // Kinds 0, 1, 3, 4, 5 store the first element (the list must not be
    // empty); kind 6 stores the list; the computed kinds store nothing.
    void setVolumeId(const VolumeIdList& ids, VolumeIdKind kind);

    void addObserver(Observer* observer);
    void removeObserver(Observer* observer);

    // The start and exclusive end of extent 0 of the node's block device,
    // in the parent's blocks.
    std::int64_t getStart() const;
    std::int64_t getEnd() const;
    std::int64_t getBlockCount() const;

private:
    std::vector<Observer*> mObservers;
    bool mAllowRemoval = false;
    bool mAllowResize = false;
    std::array<std::u16string, 8> mVolumeIds;
    VolumeIdList mVolumeIdList;
};

} // namespace Tovra::Disk
