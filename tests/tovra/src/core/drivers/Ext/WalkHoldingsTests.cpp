// What a sizing walk holds for the copy walk: each inode and folder comes
// back once as it was held, nothing past the budget (or of an inode size
// no walk reads) is held, and the bytes held fall as the copy walk takes
// them.
#include "tovra/src/core/drivers/Ext/WalkHoldings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Ext {
namespace {

constexpr std::size_t kInode = 256;

std::vector<std::uint8_t> inodeBytes(std::uint32_t number)
{
    std::vector<std::uint8_t> bytes(kInode);
    for (std::size_t i = 0; i < kInode; ++i)
        bytes[i] = static_cast<std::uint8_t>(number * 31 + i);
    return bytes;
}

TEST(WalkHoldings, HoldsUpToItsBudgetAndGivesEachBackOnceAsItWasHeld)
{
    const std::size_t each = kInode + WalkHoldings::kInodeOverhead;
    // Room for more than one piece of inodes, not for all of them.
    const std::uint32_t fits = 5000;
    WalkHoldings held(kInode, fits * each + 100);
    for (std::uint32_t n = 1; n <= fits + 10; ++n)
        held.holdInode(n * 3, inodeBytes(n * 3).data());
    EXPECT_FALSE(held.whole());
    EXPECT_LE(held.heldBytes(), held.budget());
    // Held again: the first bytes stay.
    held.holdInode(3, inodeBytes(4).data());

    std::vector<std::uint8_t> out(kInode);
    ASSERT_TRUE(held.takeInode(3, out.data()));
    EXPECT_EQ(out, inodeBytes(3));
    EXPECT_FALSE(held.takeInode(3, out.data())) << "an inode taken twice";
    EXPECT_FALSE(held.takeInode(4, out.data())) << "an inode never held";
    EXPECT_FALSE(held.takeInode((fits + 1) * 3, out.data())) << "an inode past the budget";
    for (std::uint32_t n = 2; n <= fits; ++n) {
        ASSERT_TRUE(held.takeInode(n * 3, out.data())) << n;
        ASSERT_EQ(out, inodeBytes(n * 3)) << n;
    }
    EXPECT_EQ(held.heldBytes(), 0u);

    // A volume's inode size no walk reads holds none.
    WalkHoldings odd(8192, 1u << 20);
    std::vector<std::uint8_t> big(8192, 1);
    odd.holdInode(5, big.data());
    EXPECT_FALSE(odd.takeInode(5, big.data()));
    EXPECT_EQ(odd.heldBytes(), 0u);

    auto content = std::make_shared<const std::vector<std::uint8_t>>(4096, 7);
    WalkHoldings folders(kInode, 3 * 4096);
    folders.holdDirectory(2, content);
    folders.holdDirectory(11, std::make_shared<const std::vector<std::uint8_t>>(4096, 1));
    folders.holdDirectory(12, std::make_shared<const std::vector<std::uint8_t>>(4096, 2));
    EXPECT_FALSE(folders.whole());
    EXPECT_EQ(folders.takeDirectory(2), content);
    EXPECT_EQ(folders.takeDirectory(2), nullptr);
    EXPECT_EQ(folders.takeDirectory(12), nullptr) << "a folder past the budget";
    ASSERT_NE(folders.takeDirectory(11), nullptr);
    EXPECT_EQ(folders.heldBytes(), 0u);
}

} // namespace
} // namespace Tovra::Ext
