#include "Disk/DiskFormat/RootPartitionNodeManager.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskFormat/DiskFormat.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "RootPartitionNodeManager";

} // namespace

RootPartitionNodeManager::RootPartitionNodeManager(BlockDeviceManager& devices, bool option) : mOption(option)
{
    for (std::size_t i = 0; i < devices.getBlockDeviceCount(); ++i) {
        const BlockDeviceRef device = devices.getBlockDevice(i);
        if (device != nullptr) {
            addRootNode(device, loadRootNode(device));
        }
    }
}

RootPartitionNodeManager::~RootPartitionNodeManager() = default;

const char* RootPartitionNodeManager::getName() const
{
    return "RootPartitionNodeManager";
}

const std::vector<PartitionNodePtr>& RootPartitionNodeManager::getRootNodes() const
{
    Core::TraceScope scope(kClassName, "getRootNodes");
    return mRoots;
}

PartitionNodePtr RootPartitionNodeManager::getRootNode(const BlockDeviceRef& disk) const
{
    for (const DiskRoot& entry : mDiskRoots) {
        if (entry.first == disk) {
            return entry.second;
        }
    }
    return {};
}

PartitionNodePtr RootPartitionNodeManager::getOrCreateRootNode(const BlockDeviceRef& disk)
{
    if (PartitionNodePtr root = getRootNode(disk)) {
        return root;
    }
    PartitionNodePtr root = loadRootNode(disk);
    addRootNode(disk, root);
    return root;
}

void RootPartitionNodeManager::removeRootNode(const BlockDeviceRef& disk)
{
    auto it = std::find_if(mDiskRoots.begin(), mDiskRoots.end(), [&](const DiskRoot& e) { return e.first == disk; });
    if (it == mDiskRoots.end()) {
        return;
    }
    auto root = std::find(mRoots.begin(), mRoots.end(), it->second);
    if (root != mRoots.end()) {
        mRoots.erase(root);
    }
    mDiskRoots.erase(it);
}

void RootPartitionNodeManager::recognise(const PartitionNodePtr& root)
{
    DiskFormatRegistry& registry = getDiskFormatRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        registry.get(i)->loadDisk(root, mOption);
    }
}

PartitionNodePtr RootPartitionNodeManager::loadRootNode(const BlockDeviceRef& disk)
{
    auto root = std::make_shared<PartitionNodeDisk>(disk);
    recognise(root);
    return root;
}

void RootPartitionNodeManager::addRootNode(const BlockDeviceRef& disk, const PartitionNodePtr& root)
{
    mDiskRoots.emplace_back(disk, root);
    mRoots.push_back(root);
}

PartitionNodePtr RootPartitionNodeManager::findHeldRoot(const PartitionNodePtr& root) const
{
    auto it = std::find(mRoots.begin(), mRoots.end(), root);
    if (it == mRoots.end()) {
        return {};
    }
    return mDiskRoots[static_cast<std::size_t>(it - mRoots.begin())].second;
}

PartitionNodePtr RootPartitionNodeManager::format(const PartitionNodePtr& root,
                                                  const Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "format");
    const PartitionNodePtr held = findHeldRoot(root);
    if (held == nullptr) {
        return {};
    }
    const DiskFormatProperties properties(description);
    if (!properties.isPartitionNodeFormatAvailable()) {
        return {};
    }
    DiskFormatRegistry& registry = getDiskFormatRegistry();
    for (std::size_t i = 0; i < registry.size(); ++i) {
        DiskFormat* format = registry.get(i);
        if (static_cast<std::int32_t>(format->getNodeFormat()) != properties.getPartitionNodeFormat()) {
            continue;
        }
        if (!format->canFormat()) {
            return {};
        }
        std::int64_t start = -1;
        std::int64_t count = -1;
        format->getExtent(held, description, start, count);
        prepareForFormat(held, start, count, true);
        return format->format(held, start, count, description, mOption);
    }
    return {};
}

void RootPartitionNodeManager::prepareForFormat(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                                                bool unformat)
{
    Core::TraceScope scope(kClassName, "prepareForFormat");
    std::uint64_t i = 0;
    while (i < root->getChildCount()) {
        const PartitionNodePtr child = root->getChild(i);
        const std::int64_t s = child->getStart();
        const std::int64_t e = child->getEnd();
        if (start < e && s < start + count && child->getRole() != PartitionNodeRole::FreeSpace) {
            if (unformat) {
                child->unformat();
            }
            child->allowRemoval(true);
            if (!root->deleteChild(i)) {
                return;
            }
            continue;
        }
        ++i;
    }
}

void RootPartitionNodeManager::prepareForExternalFormat(const PartitionNodePtr& root, bool unformat)
{
    Core::TraceScope scope(kClassName, "prepareForExternalFormat");
    if (const PartitionNodePtr held = findHeldRoot(root)) {
        prepareForFormat(held, 0, static_cast<std::int64_t>(held->getBlockDevice()->getBlockCount()), unformat);
    }
}

void RootPartitionNodeManager::postExternalFormat(const PartitionNodePtr& root)
{
    Core::TraceScope scope(kClassName, "postExternalFormat");
    if (const PartitionNodePtr held = findHeldRoot(root)) {
        recognise(held);
    }
}

} // namespace Tovra::Disk
