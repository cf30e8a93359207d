/*
 * Plays the part of an MMC optical drive whose disc is a plain image file. scsiCommand takes the
 * lock, counts the operation code and lets answer() fill a Reply, which it then turns into
 * returned data, a transfer count, SCSI status and sense bytes. What the disc holds follows from
 * the file's size plus write state kept in memory (next writable blocks, reservation, closed
 * flags), which load() resets whenever a disc goes in. The private helpers take no lock of their
 * own and rely on the caller holding it. The functions at the end keep one drive per host path, so
 * that this state lasts from one command to the next.
 */
#include "Platform/OpticalDisc.h"

#include "Platform/Machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Tovra::Platform {

namespace {

// Bytes per logical block. A block address times this is the byte offset in the image file.
constexpr std::int64_t kBlock = 2048;

// Stores big-endian, the byte order of SCSI data: 0x1234 becomes 12 34. The vector must already
// reach past the last byte written, as nothing here grows it.
void put16(std::vector<BYTE>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<BYTE>(value >> 8);
    out[at + 1] = static_cast<BYTE>(value);
}

void put32(std::vector<BYTE>& out, std::size_t at, std::uint32_t value)
{
    out[at] = static_cast<BYTE>(value >> 24);
    out[at + 1] = static_cast<BYTE>(value >> 16);
    out[at + 2] = static_cast<BYTE>(value >> 8);
    out[at + 3] = static_cast<BYTE>(value);
}

std::uint32_t get32(const BYTE* p)
{
    // Widening each byte before the shift keeps a top byte of 0x80 or more out of the sign bit of
    // int.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint16_t get16(const BYTE* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// A feature descriptor: code, current bit, the additional bytes.
struct Feature {
    // GET CONFIGURATION compares this code with the starting feature number in the CDB, and sends
    // the features in the order they were added to the list.
    std::uint16_t code;
    bool current;
    std::vector<BYTE> body;
};

}

// The outcome of one command before it is put into the caller's ScsiCommand. A fresh Reply means
// success without data; check() turns it into a failure with sense key, ASC and ASCQ.
struct OpticalDisc::Reply {
    BYTE key = 0;
    BYTE asc = 0;
    BYTE ascq = 0;
    std::uint32_t progress = 0; // with the sense key specific bit, when not 0
    bool withProgress = false;
    std::vector<BYTE> data; // data to the host
    void check(BYTE k, BYTE a, BYTE q)
    {
        key = k;
        asc = a;
        ascq = q;
    }
    bool good() const { return key == 0 && asc == 0; }
};

OpticalDisc::OpticalDisc(std::string hostPath, OpticalMedium medium, std::int64_t discBlocks,
                         std::vector<std::string> moreDiscs)
    : mMedium(medium), mDiscBlocks(discBlocks), mDiscs(std::move(moreDiscs))
{
    // The path is copied into the list before the next line moves it away, so the order of these
    // two statements matters. Index 0 is then the disc that is in the drive at the start.
    mDiscs.insert(mDiscs.begin(), hostPath);
    load(std::move(hostPath));
}

// Drops the track state of the previous disc but leaves faults, command counts and the
// long-operation counters alone. mHostPath has to be set first, because fileBlocks() looks at that
// file.
void OpticalDisc::load(std::string hostPath)
{
    mHostPath = std::move(hostPath);
    mTrackReserved = false;
    mReservedBlocks = 0;
    mTrack1Next = 0;
    mTrack1Closed = false;
    mTrack2Closed = false;
    // A recorder's disc that holds data was closed by an earlier run.
    mNextWritable = fileBlocks();
    // A finished disc starts closed, and so does a CD-R whose file has any data; an empty CD-R
    // file is a blank disc. DVD+RW starts open and stays so, since only a CD-R session close sets
    // this flag later.
    mClosed = !recorder() || (mMedium == OpticalMedium::CdR && mNextWritable > 0);
}

void OpticalDisc::setFaults(const OpticalDiscFaults& faults)
{
    // Replaces the whole set, including the not-ready count that polling runs down. An operation
    // already under way keeps its own remaining polls.
    std::lock_guard lock(mMutex);
    mFaults = faults;
}

unsigned OpticalDisc::commandCount(BYTE operation) const
{
    // Refused commands count too, because scsiCommand increments before it works out the answer.
    std::lock_guard lock(mMutex);
    auto it = mCounts.find(operation);
    return it == mCounts.end() ? 0 : it->second;
}

bool OpticalDisc::closed() const
{
    std::lock_guard lock(mMutex);
    return mClosed;
}

std::int64_t OpticalDisc::capacity() const
{
    // The test's size wins over everything, even for a finished disc. The configured size comes
    // next, for recorders only, then the medium's own; a finished disc is as large as its file.
    if (mFaults.capacityBlocks >= 0)
        return mFaults.capacityBlocks;
    if (mDiscBlocks >= 0 && recorder())
        return mDiscBlocks;
    switch (mMedium) {
    case OpticalMedium::CdR:
        return kCdRBlocks;
    case OpticalMedium::DvdPlusRw:
        return kDvdPlusRwBlocks;
    case OpticalMedium::Finished:
        break;
    }
    return fileBlocks();
}

std::int64_t OpticalDisc::fileBlocks() const
{
    struct stat st {};
    if (::stat(mHostPath.c_str(), &st) != 0)
        return 0;
    // Rounds a partial last block up: 2049 bytes give 2 blocks, 2048 give 1. A file that cannot be
    // examined counts as 0 blocks, the same as a blank disc.
    return (static_cast<std::int64_t>(st.st_size) + kBlock - 1) / kBlock;
}

bool OpticalDisc::writable() const
{
    // DVD+RW can be overwritten at any time; a CD-R only until its session is closed.
    return mMedium == OpticalMedium::DvdPlusRw || (mMedium == OpticalMedium::CdR && !mClosed);
}

int OpticalDisc::trackOf(std::int64_t lba) const
{
    // With 1000 blocks reserved, block 999 is in track 1 and block 1000 in track 2.
    return mTrackReserved && lba >= mReservedBlocks ? 2 : 1;
}

std::vector<BYTE> OpticalDisc::trackInformation(int track) const
{
    const std::int64_t blocks = fileBlocks();
    std::int64_t start = 0;
    // Without a reservation, track 1 of a closed disc is as long as its data, while that of an
    // open one spans the whole capacity.
    std::int64_t size = mClosed ? blocks : capacity();
    std::int64_t next = mNextWritable;
    bool open = writable();
    if (mTrackReserved && track == 1) {
        size = mReservedBlocks;
        next = mTrack1Next;
        open = open && !mTrack1Closed;
    } else if (mTrackReserved) {
        start = mReservedBlocks;
        size = capacity() - mReservedBlocks;
        open = open && !mTrack2Closed;
    }
    std::vector<BYTE> data(36, 0);
    // The length field does not count its own two bytes, hence 34 for a 36-byte answer.
    put16(data, 0, 34);
    data[2] = static_cast<BYTE>(track);
    data[3] = 1;
    data[5] = static_cast<BYTE>(mMedium == OpticalMedium::DvdPlusRw ? 0x20 : 0x04);
    data[6] = static_cast<BYTE>(open ? 0x41 : 0x01);
    // Marks the next writable address as valid. For a track that takes no more data, that address
    // and the free block count below are both sent as 0.
    if (open)
        data[7] = 0x01;
    put32(data, 8, static_cast<std::uint32_t>(start));
    put32(data, 12, static_cast<std::uint32_t>(open ? next : 0));
    // Free blocks are the track's end minus the next writable address. On a default CD-R with 300
    // blocks reserved, track 2 starts at 300 with 359547 blocks, so before any write this is 300 +
    // 359547 - 300 = 359547.
    put32(data, 16, static_cast<std::uint32_t>(open ? std::max<std::int64_t>(start + size - next, 0) : 0));
    put32(data, 20, mMedium == OpticalMedium::DvdPlusRw ? 16 : 0);
    put32(data, 24, static_cast<std::uint32_t>(size));
    return data;
}

bool OpticalDisc::scsiCommand(ScsiCommand& command)
{
    std::lock_guard lock(mMutex);
    // An empty CDB has no operation code; it is the one case that returns false, and it is not
    // counted. SCSI errors return true and are told through status and sense.
    if (command.cdbLength == 0)
        return false;
    ++mCounts[command.cdb[0]];
    Reply reply;
    answer(command, reply);
    command.transferred = 0;
    if (command.direction == SCSI_IOCTL_DATA_IN && command.data != nullptr) {
        // The host gets no more than its buffer holds, whatever size the answer has. This also
        // covers the replies in answer() that are not trimmed there.
        const DWORD n = std::min<DWORD>(command.length, static_cast<DWORD>(reply.data.size()));
        if (n != 0)
            std::memcpy(command.data, reply.data.data(), n);
        // For data sent to the drive, the full length counts as transferred on success and 0 on
        // failure.
        command.transferred = n;
    } else if (command.direction == SCSI_IOCTL_DATA_OUT && reply.good()) {
        command.transferred = command.length;
    }
    std::memset(command.sense, 0, sizeof command.sense);
    if (reply.good()) {
        command.status = 0;
        return true;
    }
    command.status = 2; // CHECK CONDITION
    // Fixed-format sense for the current command. Byte 7 says that 10 more bytes follow, which
    // makes 18 in all and takes in the progress field at 15 to 17.
    command.sense[0] = 0x70;
    command.sense[2] = reply.key;
    command.sense[7] = 10;
    command.sense[12] = reply.asc;
    command.sense[13] = reply.ascq;
    if (reply.withProgress) {
        // The top bit marks the progress bytes as valid. Progress is in 65536ths and stays below
        // 65536, so it fits in the two bytes that follow.
        command.sense[15] = static_cast<BYTE>(0x80 | ((reply.progress >> 16) & 0x7F));
        command.sense[16] = static_cast<BYTE>(reply.progress >> 8);
        command.sense[17] = static_cast<BYTE>(reply.progress);
    }
    return true;
}

// Works in stages whose order matters: the readiness poll, then the refusal while a long operation
// runs, then commands for any drive, and last those that only a recorder accepts. The caller holds
// the lock.
void OpticalDisc::answer(ScsiCommand& command, Reply& reply)
{
    const BYTE* cdb = command.cdb;
    const auto refuse = [&] { reply.check(5, 0x20, 0x00); };
    // Cuts the answer to the host's buffer. Length fields inside the data are filled in before
    // this, so a host with a short buffer still learns the full size.
    const auto allocation = [&](std::size_t n) { reply.data.resize(std::min<std::size_t>(n, command.length)); };
    const BYTE operation = cdb[0];

    if (operation == 0x00) { // TEST UNIT READY
        // The not-ready answers come before any busy answers and touch only this command; other
        // commands are served meanwhile.
        if (mFaults.notReadyPolls > 0) {
            --mFaults.notReadyPolls;
            reply.check(2, 0x04, 0x01);
        } else if (mFaults.neverFinishes || mBusyPolls > 0) {
            if (mBusyPolls > 0)
                --mBusyPolls;
            reply.check(2, 0x04, 0x08);
            reply.withProgress = true;
            const unsigned total = std::max(mBusyTotal, 1u);
            // mBusyPolls has already been lowered here, so progress starts at 0. With 4 polls the
            // answers are 0, 16384, 32768 and 49152, and the fifth poll reports ready.
            reply.progress =
                mFaults.neverFinishes ? 0 : static_cast<std::uint32_t>(65536ull * (total - mBusyPolls - 1) / total);
        }
        return;
    }
    // A long operation still running answers the other commands too.
    if (mBusyPolls > 0 || (mFaults.neverFinishes && mBusyTotal > 0)) {
        if (operation != 0x12 && operation != 0x46) {
            reply.check(2, 0x04, 0x08);
            return;
        }
    }
    const std::int64_t blocks = fileBlocks();
    // A CD-R that is still open has no capacity or table of contents to report, and gets the same
    // 2/3A/00 as an empty file.
    const bool readable = mClosed || mMedium == OpticalMedium::DvdPlusRw;
    switch (operation) {
    case 0x12: { // INQUIRY
        std::vector<BYTE> data(36, 0);
        data[0] = 0x05;
        data[1] = 0x80;
        data[2] = 0x05;
        data[3] = 0x02;
        data[4] = 31;
        std::memcpy(&data[8], "TOVRA   ", 8);
        std::memcpy(&data[16], recorder() ? "DVD RW RECORDER " : "DVD-ROM READER  ", 16);
        std::memcpy(&data[32], "1.00", 4);
        reply.data = data;
        allocation(reply.data.size());
        return;
    }
    case 0x25: { // READ CAPACITY
        if (!readable || blocks == 0)
            return reply.check(2, 0x3A, 0x00);
        reply.data.assign(8, 0);
        // The field holds the last block's address, not the count, so a disc of 100 blocks reports
        // 99. The check for 0 blocks above keeps this from wrapping.
        put32(reply.data, 0, static_cast<std::uint32_t>(blocks - 1));
        put32(reply.data, 4, kBlock);
        return;
    }
    case 0x28:   // READ(10)
    case 0xA8: { // READ(12)
        const std::int64_t lba = get32(cdb + 2);
        // READ(10) has a 16-bit block count and READ(12) a 32-bit one. Both are widened to 64
        // bits, so address plus count cannot overflow.
        const std::int64_t count = operation == 0x28 ? get16(cdb + 7) : get32(cdb + 6);
        // A formatted DVD+RW reads anywhere on it; a CD-R only where written.
        const std::int64_t end =
            mMedium == OpticalMedium::DvdPlusRw ? capacity() : std::max({blocks, mNextWritable, mTrack1Next});
        if (lba + count > end)
            return reply.check(5, 0x21, 0x00);
        // The range is half open: with the fault at block 100, reading 4 blocks from 96 succeeds
        // and 5 fails. The default of -1 matches no address.
        if (mFaults.readErrorAt >= lba && mFaults.readErrorAt < lba + count)
            return reply.check(3, 0x11, 0x00);
        // Checked before the allocation, so the buffer made next is never larger than the one the
        // caller supplied.
        if (static_cast<std::int64_t>(command.length) < count * kBlock)
            return reply.check(5, 0x24, 0x00);
        // Zeroed first because the read may come up short: blocks past the end of the file, as on
        // an unwritten DVD+RW, read as zeros.
        reply.data.assign(static_cast<std::size_t>(count * kBlock), 0);
        const int fd = ::open(mHostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return reply.check(3, 0x11, 0x00);
        const ssize_t got = ::pread(fd, reply.data.data(), reply.data.size(), static_cast<off_t>(lba * kBlock));
        ::close(fd);
        if (got < 0)
            return reply.check(3, 0x11, 0x00);
        return;
    }
    case 0x43: { // READ TOC/PMA/ATIP, format 0
        if (!readable || blocks == 0)
            return reply.check(2, 0x3A, 0x00);
        if ((cdb[2] & 0x0F) != 0)
            return reply.check(5, 0x24, 0x00);
        // A 4-byte header and two 8-byte entries: track 1, whose start stays 0, and the lead-out
        // (0xAA), which starts right after the last block of the file.
        std::vector<BYTE> data(20, 0);
        put16(data, 0, 18);
        data[2] = 1;
        data[3] = 1;
        data[5] = 0x14;
        data[6] = 1;
        data[13] = 0x14;
        data[14] = 0xAA;
        put32(data, 16, static_cast<std::uint32_t>(blocks));
        reply.data = data;
        allocation(data.size());
        return;
    }
    case 0x46: { // GET CONFIGURATION
        const BYTE rt = cdb[1] & 0x03;
        const std::uint16_t start = get16(cdb + 2);
        std::uint16_t profile = 0x0010;
        std::vector<Feature> features;
        features.push_back({0x0000, true, {}});
        features.push_back({0x0001, true, {0, 0, 0, 2, 1, 0, 0, 0}});
        if (mMedium == OpticalMedium::CdR) {
            profile = 0x0009;
            // Incremental streaming: data block types, BUF, link size 7.
            features.push_back({0x0021, writable(), {0x00, 0x40, 0x01, 0x01, 0x07, 0, 0, 0}});
        } else if (mMedium == OpticalMedium::DvdPlusRw) {
            profile = 0x001A;
            features.push_back({0x0020, true, {0, 0, 0, 0, 0, 0, 0x08, 0x00, 0, 0x10, 0x01, 0}});
            features.push_back({0x0023, true, {0, 0, 0, 0}});
            features.push_back({0x002A, true, {0x01, 0, 0, 0}});
        }
        std::vector<BYTE> data(8, 0);
        put16(data, 6, profile);
        for (const Feature& feature : features) {
            // Request type 1 leaves out features that are not current and type 2 keeps only the
            // one asked for. Type 0 with start 0x0021 on a DVD+RW gives 0x0023 and 0x002A; type 2
            // with that start gives the bare header.
            if (feature.code < start || (rt == 1 && !feature.current) || (rt == 2 && feature.code != start))
                continue;
            std::vector<BYTE> descriptor(4, 0);
            put16(descriptor, 0, feature.code);
            descriptor[2] = static_cast<BYTE>(feature.current ? 0x01 : 0x00);
            descriptor[3] = static_cast<BYTE>(feature.body.size());
            descriptor.insert(descriptor.end(), feature.body.begin(), feature.body.end());
            data.insert(data.end(), descriptor.begin(), descriptor.end());
        }
        put32(data, 0, static_cast<std::uint32_t>(data.size() - 4));
        reply.data = data;
        allocation(data.size());
        return;
    }
    case 0x51: { // READ DISC INFORMATION
        std::vector<BYTE> data(34, 0);
        put16(data, 0, 32);
        // Both tests are needed: a reservation moves mNextWritable without writing to the file,
        // and such a disc is no longer blank.
        const bool empty = blocks == 0 && mNextWritable == 0;
        // 2 is a complete disc, 0 an empty one and 1 one that can take more. DVD+RW adds the
        // erasable bit 0x10 and is never reported as 1.
        BYTE status = mClosed ? 2 : empty ? 0 : 1;
        if (mMedium == OpticalMedium::DvdPlusRw)
            status = static_cast<BYTE>((empty ? 0 : 2) | 0x10);
        data[2] = status;
        data[3] = 1;
        data[4] = 1;
        data[5] = 1;
        data[6] = 1;
        reply.data = data;
        allocation(data.size());
        return;
    }
    case 0x52: { // READ TRACK INFORMATION
        const BYTE type = cdb[1] & 0x03;
        const std::uint32_t address = get32(cdb + 2);
        int track = 0;
        // Type 1 addresses a track by number, with 0xFF for the one that takes the data; type 0
        // addresses it by a block within it. Any other type leaves track at 0 and is refused
        // below.
        if (type == 1)
            track = address == 0xFF ? (mTrackReserved ? 2 : 1) : static_cast<int>(address);
        else if (type == 0)
            track = trackOf(address);
        if (track != 1 && !(track == 2 && mTrackReserved))
            return reply.check(5, 0x24, 0x00);
        reply.data = trackInformation(track);
        allocation(reply.data.size());
        return;
    }
    case 0x5A: { // MODE SENSE(10)
        // Drops the page control bits, so current, default and changeable values get the same
        // answer.
        const BYTE page = cdb[2] & 0x3F;
        std::vector<BYTE> body;
        if (page == 0x2A) {
            body.assign(30, 0);
            body[0] = 0x2A;
            body[1] = 28;
            body[2] = 0x3F; // reads CD-R/RW, DVD-ROM, DVD-R, DVD-RAM
            if (recorder())
                body[3] = mMedium == OpticalMedium::CdR ? 0x01 : 0x00;
        } else if (page == 0x05 && recorder()) {
            // These values are fixed. MODE SELECT is accepted without being stored, so reading the
            // page back does not show what the host set.
            body.assign(52, 0);
            body[0] = 0x05;
            body[1] = 50;
            body[2] = 0x01;
            body[3] = 0x05;
            body[4] = 0x08;
        } else {
            return reply.check(5, 0x24, 0x00);
        }
        std::vector<BYTE> data(8, 0);
        data.insert(data.end(), body.begin(), body.end());
        put16(data, 0, static_cast<std::uint32_t>(data.size() - 2));
        reply.data = data;
        allocation(data.size());
        return;
    }
    case 0x23: { // READ FORMAT CAPACITIES
        std::vector<BYTE> data(12, 0);
        data[3] = 8;
        put32(data, 4, static_cast<std::uint32_t>(capacity()));
        data[8] = static_cast<BYTE>(mMedium == OpticalMedium::DvdPlusRw && blocks > 0 ? 2 : mClosed ? 2 : 1);
        // Packs the descriptor type into the top byte above the 24-bit block length. data[8] is
        // read before put32 overwrites it, so the type survives.
        put32(data, 8, (std::uint32_t{data[8]} << 24) | kBlock);
        if (mMedium == OpticalMedium::DvdPlusRw) {
            data[3] = 16;
            data.resize(20, 0);
            put32(data, 12, static_cast<std::uint32_t>(capacity()));
            // The format type sits in the upper six bits of this byte, hence the shift.
            data[16] = 0x26 << 2;
        }
        reply.data = data;
        allocation(data.size());
        return;
    }
    case 0x1B: // START STOP UNIT: an eject puts the next disc in
        // Acts only on an eject, with the load/eject bit set and the start bit clear. With a
        // single disc nothing changes and its write state is kept.
        if ((cdb[4] & 0x03) == 0x02 && mDiscs.size() > 1) {
            mDisc = (mDisc + 1) % mDiscs.size();
            // Write state is not saved per disc. A CD-R that was written but left open comes back
            // closed, since its file now has data.
            load(mDiscs[mDisc]);
        }
        return;
    case 0x55: // MODE SELECT(10)
    case 0x1E: // PREVENT ALLOW MEDIUM REMOVAL
        return;
    case 0x35: // SYNCHRONIZE CACHE
        if (mFaults.synchronizeFails)
            reply.check(3, 0x0C, 0x00);
        return;
    default:
        break;
    }

    // The commands that change the disc.
    if (!recorder())
        return refuse();
    const auto busy = [&] {
        // At least 1 even when no polls are set, so that neverFinishes can see that an operation
        // was started.
        mBusyTotal = std::max(mFaults.longWritePolls, 1u);
        mBusyPolls = mFaults.longWritePolls;
    };
    switch (operation) {
    case 0x2A: { // WRITE(10)
        const std::int64_t lba = get32(cdb + 2);
        const std::int64_t count = get16(cdb + 7);
        if (!writable())
            return reply.check(5, 0x21, 0x02);
        const int track = trackOf(lba);
        if (mMedium == OpticalMedium::CdR) {
            const bool closedTrack = track == 1 ? mTrack1Closed : mTrack2Closed;
            // A CD-R track is written strictly in sequence. After reserving 300 blocks, track 1
            // continues at mTrack1Next, from 0, and track 2 at mNextWritable, from 300; any other
            // address is refused.
            if (closedTrack || lba != (track == 1 && mTrackReserved ? mTrack1Next : mNextWritable))
                return reply.check(5, 0x21, 0x02);
        }
        // A write may not run from the reserved track into the next: with 300 reserved, 4 blocks
        // at 298 are refused.
        if (lba + count > capacity() || (mTrackReserved && track == 1 && lba + count > mReservedBlocks))
            return reply.check(5, 0x21, 0x00);
        if (static_cast<std::int64_t>(command.length) < count * kBlock || command.data == nullptr)
            return reply.check(5, 0x24, 0x00);
        if (mFaults.writeErrorAt >= lba && mFaults.writeErrorAt < lba + count)
            return reply.check(3, 0x0C, 0x00);
        // The file is not created when it is missing; the write fails as a medium error.
        const int fd = ::open(mHostPath.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return reply.check(3, 0x0C, 0x00);
        const auto length = static_cast<std::size_t>(count * kBlock);
        const ssize_t wrote = ::pwrite(fd, command.data, length, static_cast<off_t>(lba * kBlock));
        ::close(fd);
        // The next writable address moves only after a full write, so a host can repeat a failed
        // one at the same address.
        if (wrote != static_cast<ssize_t>(length))
            return reply.check(3, 0x0C, 0x00);
        if (mTrackReserved && track == 1)
            mTrack1Next = std::max(mTrack1Next, lba + count);
        else
            mNextWritable = std::max(mNextWritable, lba + count);
        return;
    }
    case 0x53: { // RESERVE TRACK
        if (mMedium != OpticalMedium::CdR)
            return refuse();
        const std::int64_t size = get32(cdb + 5);
        // A reservation needs an untouched disc, and there can be only one.
        if (!writable() || mTrackReserved || mNextWritable != 0)
            return reply.check(5, 0x2C, 0x00);
        if (size < 300 || size > capacity())
            return reply.check(5, 0x24, 0x00);
        mTrackReserved = true;
        mReservedBlocks = size;
        // The data track starts right behind the reserved blocks. Writing there first leaves a gap
        // in the file that reads as zeros.
        mNextWritable = size;
        return;
    }
    case 0x5B: { // CLOSE TRACK/SESSION
        // Tested before any state changes, so a failed close leaves track and session as they
        // were.
        if (mFaults.closeFails)
            return reply.check(3, 0x0C, 0x00);
        const BYTE function = cdb[2] & 0x07;
        if (function == 1 && mMedium == OpticalMedium::CdR) {
            const std::uint16_t number = get16(cdb + 4);
            if (number == 1)
                mTrack1Closed = true;
            else if (number == 2 && mTrackReserved)
                mTrack2Closed = true;
        }
        if (function == 2 && mMedium == OpticalMedium::CdR) {
            // There is nothing to close on an untouched disc. A reservation alone passes, because
            // it has already moved mNextWritable.
            if (mNextWritable == 0 && mTrack1Next == 0)
                return reply.check(5, 0x2C, 0x00);
            mClosed = true;
        }
        // Only a close with the immediate bit goes on in the background and makes later polls
        // report busy; without it the close is over when the command returns.
        if (cdb[1] & 0x01)
            busy();
        return;
    }
    case 0x04: // FORMAT UNIT
        if (mMedium != OpticalMedium::DvdPlusRw)
            return refuse();
        // The parameter list must have room for a 4-byte header and one 8-byte descriptor. Its
        // contents are not looked at, and the image file keeps its data.
        if (command.length < 12)
            return reply.check(5, 0x26, 0x00);
        busy();
        return;
    case 0xA1: // BLANK: neither medium is rewritable by blanking
        return refuse();
    default:
        return refuse();
    }
}

namespace detail {

namespace {
struct BuiltIn {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<OpticalDisc>> discs;
};
BuiltIn& builtIn()
{
    // Allocated once and never freed, so the table can still be used while other static objects
    // are being destroyed at exit.
    static auto* instance = new BuiltIn;
    return *instance;
}
}

// Gives null when the current machine has no optical drive on this path, even if a drive was made
// for it earlier. Medium, size and further discs are read only when the drive is made; later calls
// return the same object with its write state.
std::shared_ptr<OpticalDisc> builtInOpticalDisc(const std::string& hostPath)
{
    const NumberedDevice* found = nullptr;
    auto machine = Machine::current();
    if (machine) {
        for (const NumberedDevice& drive : machine->opticalDrives()) {
            if (drive.hostPath == hostPath)
                found = &drive;
        }
    }
    if (found == nullptr)
        return nullptr;
    BuiltIn& b = builtIn();
    // Held across lookup and creation, so two threads cannot make separate drives for one file.
    std::lock_guard lock(b.mutex);
    auto& disc = b.discs[hostPath];
    if (!disc)
        disc = std::make_shared<OpticalDisc>(hostPath, found->medium, found->discBlocks, found->moreDiscs);
    return disc;
}

void forgetOpticalDiscs()
{
    BuiltIn& b = builtIn();
    std::lock_guard lock(b.mutex);
    // A caller that still holds a drive keeps it alive; the next lookup of that path makes a new
    // one, whose state starts from the file.
    b.discs.clear();
}

}

}
