// What a sizing walk read of a source volume (the inodes and the folders'
// contents it met), held up to a budget of bytes for the copy walk that
// follows it over the same volume, which takes each instead of reading it
// again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Tovra::Ext {

class WalkHoldings {
public:
    // The bytes an inode's place in the index costs beside its own.
    static constexpr std::size_t kInodeOverhead = 48;

    // An inode size outside 128 to 4096 bytes holds no inode.
    WalkHoldings(std::size_t inodeSize, std::size_t budgetBytes);

    std::size_t inodeSize() const noexcept { return inodeSize_; }
    // The bytes held, their bound, and whether the walk held all it met.
    std::size_t heldBytes() const noexcept { return held_; }
    std::size_t budget() const noexcept { return budget_; }
    bool whole() const noexcept { return whole_; }

    // An inode as read (inodeSize bytes); one held already stays as it is.
    void holdInode(std::uint32_t number, const std::uint8_t* bytes);
    // The inode held into bytes, given up; false where it is not held.
    bool takeInode(std::uint32_t number, std::uint8_t* bytes);
    // The inode held into bytes, kept for a walk after this one.
    bool copyInode(std::uint32_t number, std::uint8_t* bytes) const;

    void holdDirectory(std::uint32_t number, std::shared_ptr<const std::vector<std::uint8_t>> content);
    // The folder's content held, given up; null where it is not held.
    std::shared_ptr<const std::vector<std::uint8_t>> takeDirectory(std::uint32_t number);

private:
    bool room(std::size_t bytes);

    std::size_t inodeSize_;
    std::size_t budget_;
    std::size_t held_ = 0;
    bool whole_ = true;
    // Each inode's place in the pieces of bytes (of about kPieceBytes
    // each, so that none is moved as they grow); the places given up are
    // not used again.
    static constexpr std::size_t kPieceBytes = 1u << 20;
    std::size_t pieceInodes_ = 1;
    std::unordered_map<std::uint32_t, std::size_t> inodes_;
    std::vector<std::vector<std::uint8_t>> pieces_;
    // The inodes of each piece not yet taken: a piece goes when none is
    // left, so that the holdings shrink as the copy walk, which meets the
    // inodes in the order the sizing walk held them, goes on.
    std::vector<std::uint32_t> pieceLeft_;
    std::size_t placed_ = 0;
    std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>> directories_;
};

} // namespace Tovra::Ext
