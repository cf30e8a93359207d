#include "Disk/ReservedPartition/ReservedPartitionTypeDynamicDisk.h"

#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/DynamicDisk/DynamicDiskPrivateHeader.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "PartitionNode/GraphTestSupport.h"
#include "ReservedPartition/DynamicDiskImage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Tovra::Disk {
namespace {

using GraphTest::treeText;

class DynamicDiskReservedTest : public GraphTest::GraphFixture {
protected:
    std::filesystem::path mbrDisk(const Ldm& ldm, const char* type = "42")
    {
        const auto image = folder.image("dyn.img", 16 << 20);
        GraphTest::sfdisk(image, std::string("label: dos\\n63,,") + type + "\\n");
        writeBlock(image, 6, privateHeader(ldm));
        writeBlock(image, ldm.databaseStart + 1, signedBlock("TOCBLOCK", std::vector<std::uint8_t>(512, 0)));
        return image;
    }
};

TEST_F(DynamicDiskReservedTest, MbrDiskShowsHeaderDatabaseAndData)
{
    ASSERT_TRUE(dynamicDiskReservedTypesRegistered());
    const PartitionNodePtr root = reload(mbrDisk(Ldm{}));
    EXPECT_EQ(treeText(*root),
              "Disk[0+32768]{BiosDisk[0+32768]{BiosBootRecord[0+1] BiosDataArea[1+32767]{Unformatted[0+5] "
              "DynamicDiskHeader[5+1] Unformatted[6+56] DynamicDiskData[62+30657]{Unformatted[0+30657]} "
              "DynamicDiskDatabase[30719+2048]}}}");
    const PartitionNodePtr data = root->getChild(0)->getChild(1)->getChild(3);
    EXPECT_EQ(data->getName(), u"0d5e2b2a-2b42-11e3-8d43-000c29d8a4f1");
    EXPECT_EQ(data->getRole(), PartitionNodeRole::VolumeContainerDataArea);
}

// A walk that sees only the generic handlers: the dynamic disk's node kinds
// fall back to them like the partition graph's own.
class GenericVisitor : public PartitionNodeVisitor {
public:
    bool handlePartitionNodePre(PartitionNode& node) override
    {
        calls += "pre:" + std::string(formatName(node.getFormat())) + " ";
        return true;
    }
    void handlePartitionNodePost(PartitionNode& node) override
    {
        calls += "post:" + std::string(formatName(node.getFormat())) + " ";
    }
    void handlePartitionNode(PartitionNode& node) override
    {
        calls += "leaf:" + std::string(formatName(node.getFormat())) + " ";
    }
    std::string calls;
};

TEST_F(DynamicDiskReservedTest, TheReservedNodesFallBackToTheGenericHandlers)
{
    const PartitionNodePtr root = reload(mbrDisk(Ldm{}));
    const PartitionNodePtr area = root->getChild(0)->getChild(1);
    GenericVisitor visitor;
    area->getChild(1)->accept(visitor);
    area->getChild(3)->accept(visitor);
    area->getChild(4)->accept(visitor);
    EXPECT_EQ(visitor.calls, "leaf:DynamicDiskHeader pre:DynamicDiskData leaf:Unformatted post:DynamicDiskData "
                             "leaf:DynamicDiskDatabase ");
}

TEST_F(DynamicDiskReservedTest, MissingOrDamagedPartsStopTheChain)
{
    struct Case {
        const char* what;
        Ldm ldm;
        const char* type;
        const char* expected; // the master container's children
    };
    Ldm damaged;
    damaged.damaged = true;
    Ldm databaseBeyond;
    databaseBeyond.databaseSize = 4096;
    Ldm dataBeyond;
    dataBeyond.dataSize = 40000;
    Ldm noToc;
    noToc.searchCount = 1; // the table of contents lies in block 1... of another area
    noToc.databaseStart = 20000;
    Ldm below; // a database start before the container (block 0) is outside it
    below.databaseStart = 0;
    const Case cases[] = {
        {"no 42h slot", Ldm{}, "83", "Unformatted[0+62] Ext2[62+32705]"},
        {"damaged header", damaged, "42", "Unformatted[0+62] Unknown[62+32705]"},
        {"database beyond the container", databaseBeyond, "42", "Unformatted[0+5] DynamicDiskHeader[5+1]"},
        {"data beyond the container", dataBeyond, "42", "Unformatted[0+5] DynamicDiskHeader[5+1] Unformatted[6+30713] "
                                                        "DynamicDiskDatabase[30719+2048]"},
        {"no table of contents", noToc, "42", "Unformatted[0+5] DynamicDiskHeader[5+1]"},
        {"database below the container", below, "42", "Unformatted[0+5] DynamicDiskHeader[5+1]"},
    };
    for (const Case& c : cases) {
        const PartitionNodePtr root = reload(mbrDisk(c.ldm, c.type));
        const std::string tree = treeText(*root->getChild(0)->getChild(1));
        EXPECT_NE(tree.find(std::string("{") + c.expected), std::string::npos) << c.what << ": " << tree;
    }
}

TEST_F(DynamicDiskReservedTest, GptMetadataEntryHoldsTheHeaderInItsLastBlock)
{
    const auto image = folder.image("gdyn.img", 16 << 20);
    int code = 0;
    GraphTest::sgdisk(image, "-o -n 1:34:2081 -t 1:4201 -n 2:4096:+8M -t 2:4200", &code);
    ASSERT_EQ(code, 0);
    Ldm ldm;
    ldm.databaseStart = 34;
    ldm.databaseSize = 2048;
    ldm.dataStart = 4096;
    ldm.dataSize = 16384;
    writeBlock(image, 2081, privateHeader(ldm));
    writeBlock(image, 35, signedBlock("TOCBLOCK", std::vector<std::uint8_t>(512, 0)));
    const PartitionNodePtr root = reload(image);
    const std::string tree = treeText(*root);
    EXPECT_NE(tree.find("DynamicDiskDatabase[0+2047] DynamicDiskHeader[2047+1]"), std::string::npos) << tree;
    EXPECT_NE(tree.find("DynamicDiskData[4062+16384]"), std::string::npos) << tree;
}

TEST(DynamicDiskHeaderTest, ValidityAndFields)
{
    Ldm ldm;
    ldm.diskId = std::string(70, 'x');
    std::vector<std::uint8_t> block = privateHeader(ldm);
    EXPECT_TRUE(isPrivateHeader(block.data(), block.size()));
    EXPECT_FALSE(isPrivateHeader(block.data(), 390));
    EXPECT_EQ(readPrivateHeader(block.data()).diskId, std::string(64, 'x')); // no zero byte: 64 characters
    EXPECT_EQ(readPrivateHeader(block.data()).databaseStart, 30720u);
    Ldm noDatabase;
    noDatabase.databaseSize = 0;
    Ldm noSearch;
    noSearch.searchCount = 0;
    for (const Ldm& bad : {noDatabase, noSearch}) {
        const std::vector<std::uint8_t> b = privateHeader(bad);
        EXPECT_FALSE(isPrivateHeader(b.data(), b.size()));
    }
    block[100] ^= 1; // checksum off
    EXPECT_FALSE(isPrivateHeader(block.data(), block.size()));
    EXPECT_TRUE(areaInside(10, 5, 10, 5));
    EXPECT_FALSE(areaInside(9, 5, 10, 100));
    EXPECT_FALSE(areaInside(10, 6, 10, 5));
    EXPECT_FALSE(areaInside(~std::uint64_t{0}, 2, 0, 100));
}

} // namespace
} // namespace Tovra::Disk
