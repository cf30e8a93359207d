/*
 * Keeps records in pages of kPageRecords, looked up by page number and stamped by a clock at each
 * use. find() and change() both go through slotOf(), which takes a slot from freeSlot() on a miss
 * and fills it with zeros or with the page read back from the file. When the budget is used up,
 * the page with the oldest stamp gives way, written out first only if change() touched it. The
 * temporary file is opened at the first such write.
 */
#include "tovra/src/core/drivers/Ext/SpilledTable.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace Tovra::Ext {

SpilledTable::SpilledTable(std::uint32_t recordBytes, std::size_t residentBytes, std::string_view folder)
    : recordBytes_(std::max<std::uint32_t>(recordBytes, 1)),
      mostSlots_(std::max<std::size_t>(residentBytes / pageBytes(), 1)), folder_(folder)
{
}

SpilledTable::~SpilledTable()
{
    clear();
}

void SpilledTable::clear()
{
    slots_.clear();
    slotByPage_.clear();
    spilled_.clear();
    clock_ = 0;
    // A new file may be tried again after clearing, even if the last attempt failed.
    noFile_ = false;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
}

const std::uint8_t* SpilledTable::find(std::uint32_t key)
{
    // Key 10000 lies in page 2 as record 1808; with 8-byte records that is byte 14464 of the page.
    Slot& slot = slotOf(key / kPageRecords);
    return slot.bytes.data() + std::size_t{key % kPageRecords} * recordBytes_;
}

std::uint8_t* SpilledTable::change(std::uint32_t key)
{
    Slot& slot = slotOf(key / kPageRecords);
    slot.dirty = true;
    return slot.bytes.data() + std::size_t{key % kPageRecords} * recordBytes_;
}

SpilledTable::Slot& SpilledTable::slotOf(std::uint32_t page)
{
    if (const auto found = slotByPage_.find(page); found != slotByPage_.end()) {
        Slot& slot = slots_[found->second];
        slot.used = ++clock_;
        return slot;
    }
    Slot& slot = freeSlot();
    slot.page = page;
    slot.dirty = false;
    slot.used = ++clock_;
    // The slot may still hold the bytes of the page it had before, and a page that was never
    // spilled must read as zeros.
    std::fill(slot.bytes.begin(), slot.bytes.end(), 0);
    if (spilled_.count(page) != 0) {
        const std::size_t bytes = pageBytes();
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(file_, slot.bytes.data() + done, bytes - done,
                                      static_cast<off_t>(std::uint64_t{page} * bytes + done));
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done != bytes)
            raiseInternalError(kExtNotEnoughInodes, "Ext2 filesystem : page %u of a spilled table cannot be read back",
                               static_cast<unsigned>(page));
    }
    // An index is kept rather than a pointer, since slots_ moves its elements when it grows.
    slotByPage_[page] = static_cast<std::size_t>(&slot - slots_.data());
    return slot;
}

SpilledTable::Slot& SpilledTable::freeSlot()
{
    if (slots_.size() < mostSlots_ || noFile_) {
        slots_.emplace_back();
        slots_.back().bytes.assign(pageBytes(), 0);
        // The slots moved: their places by page are the same.
        return slots_.back();
    }
    const auto oldest =
        std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) { return a.used < b.used; });
    // An unchanged page can be dropped without a write: it equals its copy in the file, or is
    // still all zeros.
    if (oldest->dirty && !spill(*oldest)) {
        // The page that failed to go out stays resident, and the repeated call now takes the first
        // branch, as do all later misses until clear(). Pages spilled earlier are still read back
        // from the file.
        noFile_ = true;
        return freeSlot();
    }
    slotByPage_.erase(oldest->page);
    return *oldest;
}

bool SpilledTable::spill(Slot& slot)
{
    if (file_ < 0 && !openFile())
        return false;
    const std::size_t bytes = pageBytes();
    std::size_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(file_, slot.bytes.data() + done, bytes - done,
                                   static_cast<off_t>(std::uint64_t{slot.page} * bytes + done));
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    // Noted only after the full page is written, since slotOf() reads back whatever is listed
    // here. Each page has a fixed place in the file, so spilling it again overwrites its older
    // copy.
    spilled_.insert(slot.page);
    return true;
}

bool SpilledTable::openFile()
{
    std::string folder = folder_;
    if (folder.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        folder = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    }
    std::string name = folder + "/tovra-table-XXXXXX";
    file_ = ::mkstemp(name.data());
    if (file_ < 0)
        return false;
    // Unnamed from the start: it goes with the table, or with the process.
    ::unlink(name.c_str());
    ::fcntl(file_, F_SETFD, FD_CLOEXEC);
    return true;
}

} // namespace Tovra::Ext
