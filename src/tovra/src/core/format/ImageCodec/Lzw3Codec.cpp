/*
 * Compresses and decompresses one block by replacing repeated byte runs with a table slot number
 * and a length. The compressor looks up the slot for the next three bytes, and the position found
 * there is its only match candidate. The table itself is never stored: the decompressor rebuilds
 * it from the bytes it has written, so both sides must update the same slots in the same order, or
 * later copies read the wrong text. Both reset the table first, which makes each block independent
 * of the ones before it.
 */
#include "tovra/src/core/format/ImageCodec/Lzw3Codec.h"

#include <cstddef>
#include <cstring>

namespace Tovra {

namespace {

// Every table entry refers to this text at the start of a block.
constexpr std::uint8_t kStartText[18] = {'1', '2', '3', '4', '5', '6', '7', '8', '9',
                                         '0', '1', '2', '3', '4', '5', '6', '7', '8'};
constexpr unsigned kTableSize = 4096;
constexpr unsigned kMinMatch = 3;
constexpr unsigned kMaxMatch = 18;
constexpr unsigned kGroupItems = 16;
// The most input one group can take, 16 copies of 18 bytes: with this much left a group cannot run
// out of input midway.
constexpr std::uint32_t kEveryItemCheck = 288;
constexpr std::uint32_t kFlagSize = 4;

using Entry = const std::uint8_t*;

// Rounds the work area's address up to a pointer boundary, so the caller may pass memory of any
// alignment; the 16 spare bytes in the assertion below cover the shift. With 8-byte pointers the
// sum is 4096 * 8 + 16 = 32784, exactly LZW3_WORK_SIZE.
Entry* tableIn(void* work)
{
    auto address = reinterpret_cast<std::uintptr_t>(work);
    address = (address + alignof(Entry) - 1) & ~static_cast<std::uintptr_t>(alignof(Entry) - 1);
    return reinterpret_cast<Entry*>(address);
}

static_assert(kTableSize * sizeof(Entry) + 16 <= LZW3_WORK_SIZE);

// Gives a 12-bit slot, the same on both sides for the same three bytes: 1, 0, 0 make the key 256,
// and 256 * 40543 >> 4, cut to 12 bits, is 1520.
inline unsigned hashAt(const std::uint8_t* x)
{
    const unsigned key = (static_cast<unsigned>(x[0]) << 8) ^ (static_cast<unsigned>(x[1]) << 4) ^ x[2];
    return ((key * 40543u) >> 4) & 0xFFFu;
}

void resetTable(Entry* table)
{
    for (unsigned i = 0; i < kTableSize; ++i)
        table[i] = kStartText;
}

void storeControl(std::uint8_t* at, unsigned control)
{
    at[0] = static_cast<std::uint8_t>(control);
    at[1] = static_cast<std::uint8_t>(control >> 8);
}

// The fallback overwrites whatever groups were already written, so the result is exactly 4 bytes
// longer than the input; empty input gives just the flag bytes.
void copyForm(const std::uint8_t* input, std::uint32_t length, std::uint8_t* output, std::uint32_t& outputLength)
{
    output[0] = 1;
    output[1] = output[2] = output[3] = 0;
    if (length != 0)
        std::memcpy(output + kFlagSize, input, length);
    outputLength = length + kFlagSize;
}

constexpr unsigned kNoSlot = ~0u;

} // namespace

void lzw3Compress(void* work, const std::uint8_t* input, std::uint32_t n, std::uint8_t* output,
                  std::uint32_t& outputLength)
{
    Entry* table = tableIn(work);
    resetTable(table);
    output[0] = output[1] = output[2] = output[3] = 0;
    std::uint32_t out = kFlagSize;
    std::uint32_t controlAt = out;
    out += 2;
    unsigned control = 0;
    unsigned items = 0;
    // Slots of the last two literals not yet in the table. The decompressor can hash a position
    // only once its three bytes are out, so the compressor holds each one back for as long.
    unsigned older = kNoSlot;
    unsigned younger = kNoSlot;
    std::uint32_t p = 0;

    for (;;) {
        const std::uint32_t left = n - p;
        // Away from the end a check per group is enough, since a group adds at most 32 bytes and
        // the next control word 2. Near the end it runs at every item, so the final size is
        // checked too.
        if ((items == 0 || left < kEveryItemCheck) && out > n) {
            copyForm(input, n, output, outputLength);
            return;
        }
        if (left == 0)
            break;

        // The tail goes out as literals, so comparing up to 18 bytes never reads past the input.
        // These literals leave the table alone, which no later copy can notice because none
        // follows.
        if (left < kMaxMatch) {
            output[out++] = input[p++];
        } else {
            const std::uint8_t* here = input + p;
            const unsigned i = hashAt(here);
            const std::uint8_t* candidate = table[i];
            if (candidate[0] == here[0] && candidate[1] == here[1] && candidate[2] == here[2]) {
                unsigned length = kMinMatch;
                while (length < kMaxMatch && candidate[length] == here[length])
                    ++length;
                // Slot 0xABC and length 18 become AF BC: the slot's top four bits, then length -
                // 3, then the slot's low byte.
                output[out++] = static_cast<std::uint8_t>(((i >> 4) & 0xF0u) | (length - kMinMatch));
                output[out++] = static_cast<std::uint8_t>(i & 0xFFu);
                control |= 1u << items;
                if (older != kNoSlot)
                    table[older] = here - 2;
                if (younger != kNoSlot)
                    table[younger] = here - 1;
                older = younger = kNoSlot;
                // Only the first position of a copy enters the table, after the held-back ones, so
                // it wins when slots coincide; the decompressor keeps that order.
                table[i] = here;
                p += length;
            } else {
                output[out++] = here[0];
                if (older != kNoSlot)
                    table[older] = here - 2;
                older = younger;
                younger = i;
                ++p;
            }
        }

        if (++items == kGroupItems) {
            storeControl(output + controlAt, control);
            controlAt = out;
            out += 2;
            control = 0;
            items = 0;
        }
    }

    if (items == 0) {
        // The last group came out full, so the control word reserved after it is given back.
        out -= 2;
    } else {
        // Unused bits are set to 1: after 3 items the word gains 0xFFF8. The decompressor stops at
        // the end of the input and never looks at them.
        control |= (0xFFFFu << items) & 0xFFFFu;
        storeControl(output + controlAt, control);
    }
    outputLength = out;
}

std::int16_t lzw3Decompress(void* work, const std::uint8_t* input, std::uint32_t inputLength,
                            std::uint8_t* output, std::uint32_t& outputLength)
{
    const std::uint32_t room = outputLength;
    // Zero until success, so a failed call reports no output even though bytes may have been
    // written.
    outputLength = 0;
    if (inputLength < kFlagSize || input[1] != 0 || input[2] != 0 || input[3] != 0)
        return 0;
    if (input[0] == 1) {
        const std::uint32_t length = inputLength - kFlagSize;
        if (length > room)
            return 0;
        if (length != 0)
            std::memcpy(output, input + kFlagSize, length);
        outputLength = length;
        return 1;
    }
    if (input[0] != 0)
        return 0;

    Entry* table = tableIn(work);
    resetTable(table);
    std::uint32_t in = kFlagSize;
    std::uint32_t r = 0;
    unsigned control = 0;
    unsigned items = kGroupItems;
    // Literals written but not yet hashed, at most two: the counterpart of older and younger.
    unsigned pending = 0;

    while (in < inputLength) {
        if (items == kGroupItems) {
            if (inputLength - in < 2)
                return 0;
            control = input[in] | static_cast<unsigned>(input[in + 1]) << 8;
            in += 2;
            items = 0;
            if (in == inputLength)
                break;
            // A whole group with room for its longest form: no bounds on the way.
            if (inputLength - in >= kGroupItems * 2 && room - r >= kGroupItems * kMaxMatch) {
                std::uint8_t* to = output + r;
                for (; items < kGroupItems; ++items) {
                    if ((control >> items & 1u) == 0) {
                        *to = input[in++];
                        if (pending == 2)
                            table[hashAt(to - 2)] = to - 2;
                        else
                            ++pending;
                        ++to;
                        continue;
                    }
                    const unsigned i = (static_cast<unsigned>(input[in] & 0xF0u) << 4) | input[in + 1];
                    const unsigned length = (input[in] & 0x0Fu) + kMinMatch;
                    in += 2;
                    const std::uint8_t* from = table[i];
                    if (from == kStartText || (from >= output && to - from >= static_cast<std::ptrdiff_t>(kMaxMatch))) {
                        // All kMaxMatch bytes lie before the copy; the ones past
                        // its length are written over by the items after it.
                        std::memcpy(to, from, kMaxMatch);
                    } else if (from >= output && from < to) {
                        // Source and target may overlap, so bytes go one at a time: a source one
                        // byte back repeats that byte over the whole length.
                        for (unsigned k = 0; k < length; ++k)
                            to[k] = from[k];
                    } else {
                        return 0;
                    }
                    // Held-back positions need bytes of this copy for their hash, so they enter
                    // only after it is written.
                    for (unsigned k = pending; k > 0; --k)
                        table[hashAt(to - k)] = to - k;
                    table[i] = to;
                    pending = 0;
                    to += length;
                }
                r = static_cast<std::uint32_t>(to - output);
                continue;
            }
        }
        const bool copy = (control >> items & 1u) != 0;
        ++items;
        if (!copy) {
            if (r >= room)
                return 0;
            output[r] = input[in++];
            if (pending == 2) {
                table[hashAt(output + r - 2)] = output + r - 2;
            } else {
                ++pending;
            }
            ++r;
            continue;
        }
        if (inputLength - in < 2)
            return 0;
        const unsigned i = (static_cast<unsigned>(input[in] & 0xF0u) << 4) | input[in + 1];
        const unsigned length = (input[in] & 0x0Fu) + kMinMatch;
        in += 2;
        if (length > room - r)
            return 0;
        const std::uint8_t* from = table[i];
        // Either the start text or a position already written.
        if (!(from == kStartText || (from >= output && from < output + r)))
            return 0;
        std::uint8_t* to = output + r;
        for (unsigned k = 0; k < length; ++k)
            to[k] = from[k];
        for (unsigned k = pending; k > 0; --k) {
            std::uint8_t* o = to - k;
            table[hashAt(o)] = o;
        }
        table[i] = to;
        pending = 0;
        r += length;
    }
    outputLength = r;
    return 1;
}

std::int16_t lzw3Codec(int command, void* work, const std::uint8_t* input, std::uint16_t inputLength,
                       std::uint8_t* output, std::uint32_t& outputLength)
{
    switch (command) {
    case kLzw3CommandWorkSize:
        outputLength = LZW3_WORK_SIZE;
        return 1;
    case kLzw3CommandCompress:
        lzw3Compress(work, input, inputLength, output, outputLength);
        return 1;
    case kLzw3CommandDecompress:
        return lzw3Decompress(work, input, inputLength, output, outputLength);
    default:
        return 0;
    }
}

} // namespace Tovra
