// A sequential-access unit for tests: fixed-length blocks from the beginning
// of a medium, filemarks, the end of the data and the end of the medium, and
// the sense data a drive gives for each. Queued senses answer chosen
// commands first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {

class TapeUnit {
public:
    struct Sense {
        int opcode;    // -1: the next command, whatever it is
        std::uint8_t key, asc, ascq;
        bool fieldPointer = false;    // the error is in byte 0 of the parameter data
    };

    // What the unit answers: GOOD, or CHECK CONDITION with 18 sense bytes.
    struct Answer {
        bool good = true;
        std::uint8_t sense[18] = {};
        std::uint32_t transferred = 0;
    };

    std::vector<std::uint8_t> medium;
    // Positions on the medium where a filemark lies, in order; the head is
    // before filemarks[nextMark].
    std::vector<std::size_t> filemarks;
    std::size_t nextMark = 0;
    std::size_t position = 0;
    // Bytes the medium holds; writes beyond it overflow the volume.
    std::size_t capacity = std::numeric_limits<std::size_t>::max();
    std::uint8_t selectedDataLength = 0xFF;
    std::uint32_t maxBlock = 65536;
    std::uint32_t minBlock = 1;
    std::uint32_t reportedBlock = 0;    // block descriptor of MODE SENSE; 0 variable
    std::uint32_t selectedBlock = 0;
    std::vector<std::vector<std::uint8_t>> cdbs;
    std::vector<std::uint32_t> writeLengths;
    std::deque<Sense> senses;
    bool inquiryFails = false;
    // The lowest medium position written since the last call of takeChanges.
    std::size_t changedFrom = std::numeric_limits<std::size_t>::max();

    std::size_t count(std::uint8_t opcode) const
    {
        std::size_t n = 0;
        for (const auto& c : cdbs)
            n += c[0] == opcode;
        return n;
    }

    std::size_t takeChanges()
    {
        return std::exchange(changedFrom, std::numeric_limits<std::size_t>::max());
    }

    // One six-byte command; in receives data for the unit's answers, out
    // holds the data sent.
    Answer run(const std::uint8_t* cdb, std::uint8_t* in, const std::uint8_t* out, std::uint32_t length)
    {
        cdbs.emplace_back(cdb, cdb + 6);
        if (!senses.empty() && (senses.front().opcode < 0 || senses.front().opcode == cdb[0])) {
            const Sense s = senses.front();
            senses.pop_front();
            return check(s.key, s.asc, s.ascq, s.fieldPointer);
        }
        switch (cdb[0]) {
        case 0x12: {
            if (inquiryFails)
                return check(5, 0x24, 0);
            std::memset(in, 0, length);
            in[0] = 0x01;    // a sequential-access device
            in[1] = 0x80;    // with a removable medium
            std::memcpy(in + 8, "ACME    ", 8);
            std::memcpy(in + 16, "Tape9           ", 16);
            return done(length);
        }
        case 0x05:
            in[1] = static_cast<std::uint8_t>(maxBlock >> 16);
            in[2] = static_cast<std::uint8_t>(maxBlock >> 8);
            in[3] = static_cast<std::uint8_t>(maxBlock);
            in[4] = static_cast<std::uint8_t>(minBlock >> 8);
            in[5] = static_cast<std::uint8_t>(minBlock);
            return done(6);
        case 0x1A:
            std::memset(in, 0, length);
            in[0] = 11;
            in[3] = 8;
            in[9] = static_cast<std::uint8_t>(reportedBlock >> 16);
            in[10] = static_cast<std::uint8_t>(reportedBlock >> 8);
            in[11] = static_cast<std::uint8_t>(reportedBlock);
            return done(length);
        case 0x15:
            selectedDataLength = out[0];
            selectedBlock = (std::uint32_t{out[9]} << 16) | (std::uint32_t{out[10]} << 8) | out[11];
            return done(length);
        case 0x01:
            position = 0;
            nextMark = 0;
            return {};
        case 0x0A:
            return write(cdb, out, length);
        case 0x08:
            return read(cdb, in, length);
        case 0x10:
            return writeFilemarks(cdb);
        default:
            return {};
        }
    }

private:
    static Answer done(std::uint32_t transferred)
    {
        Answer answer;
        answer.transferred = transferred;
        return answer;
    }

    static Answer check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq, bool fieldPointer = false)
    {
        Answer answer;
        answer.good = false;
        answer.sense[0] = 0x70;
        answer.sense[2] = key;
        answer.sense[7] = 10;
        answer.sense[12] = asc;
        answer.sense[13] = ascq;
        answer.sense[15] = fieldPointer ? 0x80 : 0;
        return answer;
    }

    // Sense with the residue (blocks not moved) in the information field.
    static Answer residue(Answer answer, std::uint32_t blocks, std::uint8_t flags)
    {
        answer.sense[0] |= 0x80;
        answer.sense[2] |= flags;
        answer.sense[3] = static_cast<std::uint8_t>(blocks >> 24);
        answer.sense[4] = static_cast<std::uint8_t>(blocks >> 16);
        answer.sense[5] = static_cast<std::uint8_t>(blocks >> 8);
        answer.sense[6] = static_cast<std::uint8_t>(blocks);
        return answer;
    }

    // Writing erases everything after the head.
    void truncate()
    {
        medium.resize(position);
        filemarks.resize(nextMark);
        changedFrom = std::min(changedFrom, position);
    }

    Answer write(const std::uint8_t* cdb, const std::uint8_t* out, std::uint32_t length)
    {
        const std::uint32_t blocks = cdb[4];
        if (selectedBlock == 0 || blocks * selectedBlock != length)
            return check(5, 0x24, 0);
        truncate();
        // Whole blocks up to the end of the medium.
        const std::size_t room = capacity > position ? (capacity - position) / selectedBlock : 0;
        const std::uint32_t written = static_cast<std::uint32_t>(std::min<std::size_t>(room, blocks));
        medium.insert(medium.end(), out, out + std::size_t{written} * selectedBlock);
        position = medium.size();
        writeLengths.push_back(written * selectedBlock);
        if (written < blocks)
            return residue(check(0x0D, 0, 2), blocks - written, 0x40);    // volume overflow at the end
        return done(length);
    }

    Answer read(const std::uint8_t* cdb, std::uint8_t* in, std::uint32_t length)
    {
        const std::uint32_t blocks = cdb[4];
        if (selectedBlock == 0 || blocks * selectedBlock != length)
            return check(5, 0x24, 0);
        const bool marked = nextMark < filemarks.size();
        const std::size_t end = marked ? std::min(medium.size(), filemarks[nextMark]) : medium.size();
        const std::size_t available = end > position ? (end - position) / selectedBlock : 0;
        const auto moved = static_cast<std::uint32_t>(std::min<std::size_t>(available, blocks));
        std::memcpy(in, medium.data() + position, std::size_t{moved} * selectedBlock);
        position += std::size_t{moved} * selectedBlock;
        if (moved == blocks)
            return done(length);
        Answer answer;
        if (marked && position == filemarks[nextMark]) {
            // The filemark ends the transfer; the head passes it.
            ++nextMark;
            answer = residue(check(0, 0, 1), blocks - moved, 0x80);
        } else {
            answer = residue(check(8, 0, 5), blocks - moved, 0);    // blank check: end of data
        }
        answer.transferred = moved * selectedBlock;
        return answer;
    }

    Answer writeFilemarks(const std::uint8_t* cdb)
    {
        truncate();
        const std::uint32_t marks = (std::uint32_t{cdb[2]} << 16) | (std::uint32_t{cdb[3]} << 8) | cdb[4];
        filemarks.insert(filemarks.end(), marks, position);
        nextMark = filemarks.size();
        return {};
    }
};

} // namespace Tovra::Testing
