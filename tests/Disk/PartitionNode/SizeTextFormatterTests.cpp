#include "Disk/PartitionNode/SizeTextFormatter.h"

#include <gtest/gtest.h>

namespace Tovra::Disk {
namespace {

TEST(SizeTextFormatterTest, BinaryUnitsWithTwoDecimals)
{
    const SizeTextFormatter formatter(Utilities::generateTwoPowerOfXSizes());
    EXPECT_EQ(formatter.getDefaultDigits(), 4);
    const std::pair<std::uint64_t, const char*> cases[] = {
        {1536, "   1.50KB"},       {1048576, "      1MB"},  {0, "      0B"},
        {1023, "      1KB"},       {9999, "   9.76KB"},    {10240, "     10KB"},
        {10239, "     10KB"},      {500107862016, " 465.76GB"}, {100, "    100B"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(formatter.format(value, 0, 2, false), text) << value;
    }
}

TEST(SizeTextFormatterTest, NoPaddingAndTheFreeFunction)
{
    const SizeTextFormatter formatter(Utilities::generateTwoPowerOfXSizes());
    EXPECT_EQ(formatter.format(1536, 0, 2, true), "1.50KB");
    EXPECT_EQ(formatSizeText(1048576), "      1MB");
}

} // namespace
} // namespace Tovra::Disk
