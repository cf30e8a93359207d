#include "Disk/GraphDump/GraphCreatorVisitor.h"

#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartition.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskComponent.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskPartition.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"

#include <sstream>

namespace Tovra::Disk {

namespace {

std::string field(const char* key, const std::string& value)
{
    return std::string("\"") + key + "\":\"" + value + "\"";
}

std::string named(const char* text, std::int32_t value)
{
    return *text != '\0' ? std::string(text) : "unknown" + std::to_string(value);
}

} // namespace

std::string getPartitionNodeFormatName(std::int32_t value)
{
    return named(formatName(static_cast<PartitionNodeFormat>(value)), value);
}

std::string getPartitionNodeRoleName(std::int32_t value)
{
    return named(roleName(static_cast<PartitionNodeRole>(value)), value);
}

GraphCreatorVisitor::GraphCreatorVisitor(std::ostream& stream) : mStream(stream) {}

std::string GraphCreatorVisitor::keyOf(const PartitionNode& node)
{
    const auto [it, added] = mKeys.emplace(&node, mKeys.size() + 1);
    return std::to_string(it->second);
}

void GraphCreatorVisitor::addChildKey(const std::string& key)
{
    if (!mPath.empty()) {
        mChildren[mPath.back()].push_back(key);
    }
}

void GraphCreatorVisitor::record(PartitionNode& node, const char* className, Fields fields)
{
    const std::string key = keyOf(node);
    addChildKey(key);
    std::ostringstream text;
    text << field("class", className) << ",\n";
    text << field("id", key) << "\n";
    text << "," << field("role", getPartitionNodeRoleName(static_cast<std::int32_t>(node.getRole()))) << "\n";
    const std::u16string name = node.getName();
    if (!name.empty()) {
        std::string ascii;
        for (char16_t unit : name) {
            if (unit < 0x80) {
                ascii += static_cast<char>(unit);
            }
        }
        text << "," << field("name", ascii) << "\n";
    }
    const std::string uid = node.getUniqueId();
    if (!uid.empty()) {
        text << "," << field("uid", uid) << "\n";
    }
    const std::shared_ptr<BlockDevice> device = fields != Fields::None ? node.getBlockDevice() : nullptr;
    if (device != nullptr) {
        const auto start = static_cast<std::int64_t>(device->getAbsoluteLba(0));
        const auto count = static_cast<std::int64_t>(device->getBlockCount());
        const auto format = static_cast<std::int32_t>(node.getFormat());
        if (fields == Fields::BiosPartition || fields == Fields::GptPartition) {
            text << "," << field("slot", std::to_string(node.getSlotNumber())) << "\n";
        }
        text << "," << field("start_sector", std::to_string(start)) << "\n";
        text << "," << field("block_count", std::to_string(count)) << "\n";
        if (fields == Fields::BiosDisk) {
            text << "," << field("format", std::to_string(format)) << "\n";
        } else if (fields != Fields::FreeSpace) {
            text << "," << field("format", getPartitionNodeFormatName(format)) << "\n";
        }
    }
    mEntries[key] = text.str();
}

bool GraphCreatorVisitor::recordContainer(PartitionNode& node, const char* className, Fields fields)
{
    record(node, className, fields);
    mPath.push_back(keyOf(node));
    return true;
}

bool GraphCreatorVisitor::handlePartitionNodePre(PartitionNode& node)
{
    return recordContainer(node, "PartitionNode", Fields::None);
}

void GraphCreatorVisitor::handlePartitionNodePost(PartitionNode&) { pop(); }

void GraphCreatorVisitor::handlePartitionNode(PartitionNode& node) { record(node, "PartitionNode", Fields::None); }

bool GraphCreatorVisitor::handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node)
{
    return recordContainer(node, "PartitionNodeBiosDisk", Fields::BiosDisk);
}
bool GraphCreatorVisitor::handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& node)
{
    return recordContainer(node, "PartitionNodeBiosPartition", Fields::BiosPartition);
}
bool GraphCreatorVisitor::handlePartitionNodeBiosPartitionContainerPre(PartitionNodeBiosPartitionContainer& node)
{
    return recordContainer(node, "PartitionNodeBiosPartitionContainer", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPre(
    PartitionNodeBiosPartitionContainerAuxiliary& node)
{
    return recordContainer(node, "PartitionNodeBiosPartitionContainerAuxiliary", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeBiosPartitionContainerExtendedPre(
    PartitionNodeBiosPartitionContainerExtended& node)
{
    return recordContainer(node, "PartitionNodeBiosPartitionContainerExtended", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeBiosPartitionContainerMasterPre(
    PartitionNodeBiosPartitionContainerMaster& node)
{
    return recordContainer(node, "PartitionNodeBiosPartitionContainerMaster", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeDiskPre(PartitionNodeDisk& node)
{
    return recordContainer(node, "PartitionNodeDisk", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeDynamicDiskDataPre(PartitionNodeDynamicDiskData& node)
{
    return recordContainer(node, "PartitionNodeDynamicDiskData", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& node)
{
    return recordContainer(node, "PartitionNodeGptDisk", Fields::GptDisk);
}
bool GraphCreatorVisitor::handlePartitionNodeGptPartitionContainerPre(PartitionNodeGptPartitionContainer& node)
{
    return recordContainer(node, "PartitionNodeGptPartitionContainer", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodePartiesDiskPre(PartitionNode& node)
{
    return recordContainer(node, "PartitionNodePartiesDisk", Fields::None);
}
bool GraphCreatorVisitor::handlePartitionNodePartiesPartitionContainerPre(PartitionNode& node)
{
    return recordContainer(node, "PartitionNodePartiesPartitionContainer", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& node)
{
    record(node, "PartitionNodeBiosPartition", Fields::BiosPartition);
}
void GraphCreatorVisitor::handlePartitionNodeBootRecord(PartitionNodeBootRecord& node)
{
    record(node, "PartitionNodeBootRecord", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeDynamicDiskComponent(PartitionNodeDynamicDiskComponent& node)
{
    record(node, "PartitionNodeDynamicDiskComponent", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeDynamicDiskDatabase(PartitionNodeDynamicDiskDatabase& node)
{
    record(node, "PartitionNodeDynamicDiskDatabase", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeDynamicDiskHeader(PartitionNodeDynamicDiskHeader& node)
{
    record(node, "PartitionNodeDynamicDiskHeader", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeDynamicDiskPartition(PartitionNodeDynamicDiskPartition& node)
{
    record(node, "PartitionNodeDynamicDiskPartition", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeFreeSpace(PartitionNodeFreeSpace& node)
{
    record(node, "FreeSpace", Fields::FreeSpace);
}
void GraphCreatorVisitor::handlePartitionNodeGeneric(PartitionNodeGeneric& node)
{
    record(node, "PartitionNodeGeneric", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeGptHeader(PartitionNodeGptHeader& node)
{
    record(node, "PartitionNodeGptHeader", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodeGptPartition(PartitionNodeGptPartition& node)
{
    record(node, "PartitionNodeGptPartition", Fields::GptPartition);
}
void GraphCreatorVisitor::handlePartitionNodeGptRecord(PartitionNodeGptRecord& node)
{
    record(node, "PartitionNodeGptRecord", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodePartiesBeer(PartitionNode& node)
{
    record(node, "PartitionNodePartiesBeer", Fields::None);
}
void GraphCreatorVisitor::handlePartitionNodePartiesPartition(PartitionNode& node)
{
    record(node, "PartitionNodePartiesPartition", Fields::None);
}

void GraphCreatorVisitor::addFixedEntry(const std::string& key, const std::string& text, bool push)
{
    addChildKey(key);
    mEntries[key] = text;
    if (push) {
        mPath.push_back(key);
    }
}

void GraphCreatorVisitor::pop()
{
    if (!mPath.empty()) {
        mPath.pop_back();
    }
}

void GraphCreatorVisitor::writeNodes()
{
    mStream << "{\n" << "\"nodes\":[\n";
    bool first = true;
    for (const auto& [key, text] : mEntries) {
        if (!first) {
            mStream << ",\n";
        }
        first = false;
        mStream << "{" << text << "\n";
        const auto children = mChildren.find(key);
        if (children != mChildren.end() && !children->second.empty()) {
            mStream << ",\"subnodes\":[\n";
            for (std::size_t i = 0; i < children->second.size(); ++i) {
                if (i > 0) {
                    mStream << ",\n";
                }
                mStream << "\"" << children->second[i] << "\"\n";
            }
            mStream << "]\n";
        }
        mStream << "}\n";
    }
    mStream << "]\n" << "}\n";
}

} // namespace Tovra::Disk
