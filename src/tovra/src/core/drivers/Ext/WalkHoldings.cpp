/*
 * Holds inodes packed into large pieces and directory contents as shared pointers, both charged to
 * one budget through room(). An inode's place is a running number that gives its piece and its
 * offset there. Holding has to be done before taking starts, because a place counts on the earlier
 * bytes of its piece still being there.
 */
#include "tovra/src/core/drivers/Ext/WalkHoldings.h"

#include <cstring>

namespace Tovra::Ext {

WalkHoldings::WalkHoldings(std::size_t inodeSize, std::size_t budgetBytes)
    : inodeSize_(inodeSize >= 128 && inodeSize <= 4096 ? inodeSize : 0), budget_(budgetBytes)
{
    if (inodeSize_ != 0)
        pieceInodes_ = kPieceBytes / inodeSize_;
}

bool WalkHoldings::room(std::size_t bytes)
{
    if (held_ + bytes > budget_) {
        // Never set back to true, though a smaller item may still fit later.
        whole_ = false;
        return false;
    }
    held_ += bytes;
    return true;
}

void WalkHoldings::holdInode(std::uint32_t number, const std::uint8_t* bytes)
{
    // room() comes last because it charges the budget: an inode already held must neither be
    // charged twice nor clear whole_.
    if (inodeSize_ == 0 || inodes_.count(number) != 0 || !room(inodeSize_ + kInodeOverhead))
        return;
    if (placed_ % pieceInodes_ == 0) {
        pieces_.emplace_back();
        pieces_.back().reserve(pieceInodes_ * inodeSize_);
        pieceLeft_.push_back(0);
    }
    pieces_.back().insert(pieces_.back().end(), bytes, bytes + inodeSize_);
    ++pieceLeft_.back();
    inodes_.emplace(number, placed_++);
}

bool WalkHoldings::copyInode(std::uint32_t number, std::uint8_t* bytes) const
{
    const auto found = inodes_.find(number);
    if (found == inodes_.end())
        return false;
    const std::size_t place = found->second;
    // With 256-byte inodes a piece takes 4096, so place 5000 is inode 904 of piece 1, at byte
    // 231424.
    std::memcpy(bytes, pieces_[place / pieceInodes_].data() + place % pieceInodes_ * inodeSize_, inodeSize_);
    return true;
}

bool WalkHoldings::takeInode(std::uint32_t number, std::uint8_t* bytes)
{
    const auto found = inodes_.find(number);
    if (found == inodes_.end())
        return false;
    const std::size_t piece = found->second / pieceInodes_;
    copyInode(number, bytes);
    inodes_.erase(found);
    held_ -= inodeSize_ + kInodeOverhead;
    // Swapping with an empty vector frees the memory, while the emptied entry stays so that later
    // pieces keep their numbers.
    if (--pieceLeft_[piece] == 0)
        std::vector<std::uint8_t>().swap(pieces_[piece]);
    return true;
}

void WalkHoldings::holdDirectory(std::uint32_t number, std::shared_ptr<const std::vector<std::uint8_t>> content)
{
    if (!content || directories_.count(number) != 0 || !room(content->size() + kInodeOverhead))
        return;
    directories_.emplace(number, std::move(content));
}

std::shared_ptr<const std::vector<std::uint8_t>> WalkHoldings::takeDirectory(std::uint32_t number)
{
    const auto found = directories_.find(number);
    if (found == directories_.end())
        return nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> content = std::move(found->second);
    directories_.erase(found);
    held_ -= content->size() + kInodeOverhead;
    return content;
}

} // namespace Tovra::Ext
