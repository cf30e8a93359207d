/*
 * Builds partition graphs from disk image files and compares their text dump character by
 * character with the expected output. The free disk's text is written inline, while the
 * partitioned and dynamic disks are compared with golden files. Partitioned images are prepared
 * with sfdisk or sgdisk and then loaded into a graph, whose nodes go to the dump together with
 * volume containers and volumes. A last test covers the name lookup for format and role numbers.
 */
#include "Disk/GraphDump/PartitionGraphDump.h"

#include "Disk/GraphDump/GraphCreatorVisitor.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/VolumeContainer/VolumeContainerBios.h"
#include "Disk/VolumeContainer/VolumeContainerGpt.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "PartitionNode/GraphTestSupport.h"
#include "ReservedPartition/DynamicDiskImage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace Tovra::Disk {
namespace {

std::string dump(const std::vector<PartitionNodePtr>& roots, const std::vector<VolumeContainerPtr>& containers = {},
                 const VolumeList& volumes = {})
{
    std::ostringstream out;
    dumpPartitionGraph(out, roots, containers, volumes);
    return out.str();
}

// Looks below the directory named by the environment variable, or the current one if it is unset.
// A file that cannot be opened yields an empty string, so the comparison with a dump then fails
// instead of passing unnoticed.
std::string golden(const std::string& name)
{
    const char* dir = std::getenv("TOVRA_TEST_SOURCE_DIR");
    std::ifstream in(std::string(dir != nullptr ? dir : ".") + "/tests/Disk/GraphDump/golden/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PartitionGraphDumpTest : public GraphTest::GraphFixture {
protected:
    // Shared by the containers the tests create. As a fixture member it outlives the containers
    // held in a test body.
    VolumeEventManager events;
};

TEST_F(PartitionGraphDumpTest, OneFreeDiskAsTheExampleShowsIt)
{
    const auto root = std::make_shared<PartitionNodeDisk>(GraphTest::openImage(folder.image("free.img", 1 << 20)));
    // The image of 1 << 20 bytes is 2048 blocks of 512 bytes, hence the block count. Nodes refer
    // to their children by id, and a node without children, such as volumes here, has no subnodes
    // entry at all.
    EXPECT_EQ(dump({root}), "\n*** PartitionNodeDump BEGIN ***\n"
                            "{\n\"nodes\":[\n"
                            "{\"class\":\"PartitionNodeDisk\",\n\"id\":\"1\"\n,\"role\":\"Disk\"\n\n"
                            ",\"subnodes\":[\n\"2\"\n]\n}\n,\n"
                            "{\"class\":\"FreeSpace\",\n\"id\":\"2\"\n,\"role\":\"FreeSpace\"\n"
                            ",\"start_sector\":\"0\"\n,\"block_count\":\"2048\"\n\n}\n,\n"
                            "{\"id\":\"root\",\"class\":\"root\"\n"
                            ",\"subnodes\":[\n\"rootPartitions\"\n,\n\"volumeContainers\"\n,\n\"volumes\"\n]\n}\n,\n"
                            "{\"id\":\"rootPartitions\",\"class\":\"rootPartitions\"\n,\"subnodes\":[\n\"1\"\n]\n}\n,\n"
                            "{\"id\":\"volumeContainers\",\"class\":\"volumeContainers\"\n}\n,\n"
                            "{\"id\":\"volumes\",\"class\":\"volumes\"\n}\n"
                            "]\n}\n*** PartitionNodeDump END ***\n\n");
}

TEST_F(PartitionGraphDumpTest, MbrGptAndDynamicDisksWithTheirContainers)
{
    const auto mbr = folder.image("mbr.img", 16 << 20);
    // The disk identifier is fixed here, as are the GUIDs below, because generated ones would
    // differ on each run and could not match a golden file.
    GraphTest::sfdisk(mbr, "label: dos\\nlabel-id: 0x1a2b3c4d\\n2048,2048,c,*\\n4096,8192,5\\n,2048,83\\n");
    const auto gpt = folder.image("gpt.img", 8 << 20);
    GraphTest::sgdisk(gpt, "-o -U 11111111-2222-3333-4444-555555555555 -n 1:2048:+1M -t 1:ef00 -c 1:EFI "
                           "-u 1:01020304-0506-0708-090a-0b0c0d0e0f10");
    // Loading has to follow the partitioning tools, since the graph is to reflect the tables they
    // wrote.
    const PartitionNodePtr mbrRoot = reload(mbr);
    const PartitionNodePtr gptRoot = reload(gpt);
    const auto bios = std::make_shared<VolumeContainerBios>(events, mbrRoot->getChild(0));
    const auto guid = std::make_shared<VolumeContainerGpt>(events, gptRoot->getChild(0));
    const std::string text = dump({mbrRoot, gptRoot}, {bios, guid}, {bios->getVolumes(-1)[0]});
    EXPECT_EQ(text, golden("mbr-gpt.txt")) << text;
}

TEST_F(PartitionGraphDumpTest, DynamicDiskShowsItsReservedNodes)
{
    const auto image = folder.image("dyn.img", 16 << 20);
    GraphTest::sfdisk(image, "label: dos\\nlabel-id: 0x01020304\\n63,,42\\n");
    const Ldm ldm;
    writeBlock(image, 6, privateHeader(ldm));
    writeBlock(image, ldm.databaseStart + 1, signedBlock("TOCBLOCK", std::vector<std::uint8_t>(512, 0)));
    // Reload comes after both block writes so that the graph is built from the finished image.
    // Block 6 lies in the gap before the partition, which starts at sector 63.
    const PartitionNodePtr root = reload(image);
    const auto bios = std::make_shared<VolumeContainerBios>(events, root->getChild(0));
    // The dynamic disk partition has a container, yet that container offers no volumes.
    EXPECT_TRUE(bios->getVolumes(-1).empty());
    const std::string text = dump({root}, {bios});
    EXPECT_EQ(text, golden("dynamic.txt")) << text;
}

TEST(PartitionNodeNamesTest, NamesAndUnknownValues)
{
    // Numbers without a name still give readable text: the word unknown followed by the value,
    // including its minus sign. Role 27 is named and 28 is not, which marks the edge of the table.
    EXPECT_EQ(getPartitionNodeFormatName(13), "BiosDisk");
    EXPECT_EQ(getPartitionNodeFormatName(36), "unknown36");
    EXPECT_EQ(getPartitionNodeRoleName(27), "BiosBoot");
    EXPECT_EQ(getPartitionNodeRoleName(28), "unknown28");
    EXPECT_EQ(getPartitionNodeRoleName(-1), "unknown-1");
}

} // namespace
} // namespace Tovra::Disk
