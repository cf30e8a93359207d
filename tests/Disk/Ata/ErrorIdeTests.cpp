#include "Disk/Ata/ErrorIdeController.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tovra::Disk;

namespace {

std::string text(const Tovra::Core::GenericError& error)
{
    std::ostringstream out;
    error.write(out);
    return out.str();
}

TEST(ErrorIdeController, BitsRegistersAndAddress)
{
    EXPECT_EQ(text(ErrorIdeController(0, 0x84, 0xE1, 0x23, 0x45, 0x67, 0x08)),
              "IDE Controller error:\nCommand aborted due to fatal error\nBad block detected\n"
              "Error          0x84\nDevice/Head    0xe1\nCylinder High  0x23\nCylinder Low   0x45\n"
              "Sector Number  0x67\nSector Count   0x08\nLBA Sector     19088743\n");
    const std::string kind4 = text(ErrorIdeController(4, 0x86, 0, 0, 0, 0, 0));
    EXPECT_NE(kind4.find("No media present\nCommand aborted due to fatal error\n"
                         "Interface CRC error during Ultra DMA\n"),
              std::string::npos);
    std::ostringstream out;
    out << std::hex;
    ErrorIdeController(0, 0, 0, 0, 0, 0x10, 0).write(out);
    EXPECT_NE(out.str().find("LBA Sector     16\n"), std::string::npos);
    EXPECT_TRUE(out.flags() & std::ios::hex);
}

TEST(ErrorIdeApplication, Texts)
{
    EXPECT_EQ(text(ErrorIdeApplication(12)), "IDE  Application error: Device fault (0x0c)\n");
    EXPECT_EQ(text(ErrorIdeApplication(0)), "IDE  Application error: Timed out waiting for DRDY flag to be set (0x00)\n");
    EXPECT_EQ(text(ErrorIdeApplication(14)), "IDE  Application error: Unknown error (0x0e)\n");
}

} // namespace
