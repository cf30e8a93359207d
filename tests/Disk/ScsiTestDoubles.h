// A SCSI disk installed through the platform stand-in in place of a drive's
// host path: it answers the commands of the SCSI drive access from sectors
// in memory, and a test scripts its failures.
#pragma once

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"
#include "Platform/DiskIo.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace DiskTest {

class ScsiDiskDouble : public Tovra::Platform::DiskDeviceDouble {
public:
    struct Failure {
        int opcode;    // -1: any command
        std::uint8_t key, asc, ascq;
    };

    ScsiDiskDouble(std::uint64_t blocks, std::uint32_t blockSize = 512)
        : blocks(blocks), blockSize(blockSize), sectors(blocks * blockSize)
    {
        for (std::size_t i = 0; i < sectors.size(); ++i)
            sectors[i] = static_cast<std::uint8_t>(i / blockSize + i % 251);
    }

    bool scsiCommand(Tovra::Platform::ScsiCommand& c) override
    {
        cdbs.emplace_back(c.cdb, c.cdb + c.cdbLength);
        timeouts.push_back(c.timeOutSeconds);
        const std::uint8_t op = c.cdb[0];
        if (!failures.empty() && (failures.front().opcode < 0 || failures.front().opcode == op)) {
            const Failure f = failures.front();
            failures.pop_front();
            c.status = 0x02;
            c.sense[0] = 0xF0;
            c.sense[2] = f.key;
            c.sense[7] = 10;
            c.sense[12] = f.asc;
            c.sense[13] = f.ascq;
            return true;
        }
        switch (op) {
        case 0x00:    // TEST UNIT READY
        case 0x1B:    // START STOP UNIT
        case 0x15:    // MODE SELECT
            return done(c, 0);
        case 0x12: return inquiry(c);
        case 0x25: {
            std::uint8_t answer[8] = {};
            const std::uint64_t last = lastBlockOverride ? lastBlockOverride : blocks - 1;
            Tovra::Core::storeBigEndian32(answer, last > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(last));
            Tovra::Core::storeBigEndian32(answer + 4, blockSize);
            return reply(c, answer, sizeof answer);
        }
        case 0x9E: {
            std::uint8_t answer[32] = {};
            const std::uint64_t last = blocks - 1;
            Tovra::Core::storeBigEndian32(answer, static_cast<std::uint32_t>(last >> 32));
            Tovra::Core::storeBigEndian32(answer + 4, static_cast<std::uint32_t>(last));
            Tovra::Core::storeBigEndian32(answer + 8, blockSize);
            return reply(c, answer, sizeof answer);
        }
        case 0x28:
        case 0x88:
        case 0x2A:
        case 0x8A: {
            const bool sixteen = op == 0x88 || op == 0x8A;
            const std::uint64_t lba = sixteen ? (std::uint64_t{Tovra::Core::loadBigEndian32(c.cdb + 2)} << 32) |
                                                    Tovra::Core::loadBigEndian32(c.cdb + 6)
                                              : Tovra::Core::loadBigEndian32(c.cdb + 2);
            const std::uint32_t count = sixteen ? Tovra::Core::loadBigEndian32(c.cdb + 10) : (c.cdb[7] << 8 | c.cdb[8]);
            const std::size_t bytes = std::size_t{count} * blockSize;
            if (lba + count > blocks || bytes != c.length)
                return fail(c, 5, 0x21, 0);
            if (op == 0x28 || op == 0x88)
                std::memcpy(c.data, &sectors[lba * blockSize], bytes);
            else
                std::memcpy(&sectors[lba * blockSize], c.data, bytes);
            return done(c, static_cast<DWORD>(bytes));
        }
        case 0x2F:
        case 0x8F: return done(c, 0);
        default: return fail(c, 5, 0x20, 0);
        }
    }
    int busType() override { return bus; }

    std::uint64_t blocks;
    std::uint32_t blockSize;
    std::vector<std::uint8_t> sectors;
    std::uint64_t lastBlockOverride = 0;    // what READ CAPACITY(10) reports, when set
    std::uint8_t deviceType = 0;
    bool removable = false;
    std::string vendor = "ACME    ";
    std::string product = "Disk Model      ";
    std::string revision = "1.0 ";
    std::string serial = "  SN-42 ";
    std::size_t serialPageLength = 0;       // 0: the serial's own length
    bool ignoresEvpd = false;
    int bus = -1;
    std::deque<Failure> failures;
    std::vector<std::vector<std::uint8_t>> cdbs;
    std::vector<DWORD> timeouts;

    std::size_t count(std::uint8_t opcode) const
    {
        return static_cast<std::size_t>(
            std::count_if(cdbs.begin(), cdbs.end(), [&](const std::vector<std::uint8_t>& c) { return c[0] == opcode; }));
    }

private:
    static bool done(Tovra::Platform::ScsiCommand& c, DWORD transferred)
    {
        c.status = 0;
        c.transferred = transferred;
        return true;
    }
    static bool fail(Tovra::Platform::ScsiCommand& c, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
    {
        c.status = 0x02;
        c.sense[0] = 0xF0;
        c.sense[2] = key;
        c.sense[12] = asc;
        c.sense[13] = ascq;
        return true;
    }
    static bool reply(Tovra::Platform::ScsiCommand& c, const std::uint8_t* answer, std::size_t size)
    {
        const std::size_t n = std::min<std::size_t>(size, c.length);
        std::memcpy(c.data, answer, n);
        return done(c, static_cast<DWORD>(n));
    }
    bool inquiry(Tovra::Platform::ScsiCommand& c)
    {
        std::uint8_t standard[36] = {};
        standard[0] = deviceType;
        standard[1] = removable ? 0x80 : 0;
        std::memcpy(standard + 8, vendor.data(), std::min<std::size_t>(vendor.size(), 8));
        std::memcpy(standard + 16, product.data(), std::min<std::size_t>(product.size(), 16));
        std::memcpy(standard + 32, revision.data(), std::min<std::size_t>(revision.size(), 4));
        if ((c.cdb[1] & 1) == 0 || ignoresEvpd)
            return reply(c, standard, sizeof standard);
        std::uint8_t page[255] = {};
        page[1] = 0x80;
        const std::size_t length = serialPageLength ? serialPageLength : serial.size();
        page[3] = static_cast<std::uint8_t>(length);
        for (std::size_t i = 0; i < std::min<std::size_t>(length, 251); ++i)
            page[4 + i] = i < serial.size() ? static_cast<std::uint8_t>(serial[i]) : 'x';
        return reply(c, page, std::min<std::size_t>(c.cdb[4], 255));
    }
};

// A clock that moves on by a step each time it is read.
class SteppingTimer : public Tovra::Hal::Timer {
public:
    explicit SteppingTimer(std::uint32_t step) : step_(step) {}
    std::uint32_t now() override { return tick_ += step_; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }

private:
    std::uint32_t step_;
    std::uint32_t tick_ = 0;
};

} // namespace DiskTest
