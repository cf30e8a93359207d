#include "Utilities/Codecs/NTFSCompressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Tovra::Utilities::NTFSCompressor;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

Bytes randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(random());
    return out;
}

// Room for every chunk stored plus the end marker.
std::size_t worstCaseSize(std::size_t inputSize)
{
    return (inputSize + 4095) / 4096 * 4098 + 2;
}

struct Compressed {
    Bytes data;          // exactly the chunks, the end marker excluded
    std::uint32_t size;  // as reported
    bool allZero;
};

Compressed compress(const Bytes& input, std::size_t outputSize)
{
    NTFSCompressor compressor;
    Bytes output(outputSize, 0xEE);
    Compressed result{{}, 0, false};
    compressor.compressBuffer(input.data(), static_cast<std::uint32_t>(input.size()), output.data(),
                              static_cast<std::uint32_t>(output.size()), result.size, result.allZero);
    if (result.size <= output.size())
        result.data.assign(output.begin(), output.begin() + result.size);
    return result;
}

// Decompresses from an exactly sized copy of the input into an exactly sized
// output, so that any access past either is caught by the sanitizers.
bool decompress(const Bytes& input, std::size_t outputSize, Bytes& output, std::uint32_t& produced)
{
    const Bytes exact(input);
    output.assign(outputSize, 0xEE);
    NTFSCompressor compressor;
    return compressor.decompressBuffer(output.data(), static_cast<std::uint32_t>(output.size()), exact.data(),
                                       static_cast<std::uint32_t>(exact.size()), produced);
}

} // namespace

TEST(NTFSCompressorTest, CompressesKnownChunksByteForByte)
{
    struct Case {
        Bytes input;
        Bytes chunk;
        bool allZero;
    };
    const Case cases[] = {
        // Three literals, then displacement 3 length 6.
        {bytesOf("abcabcabc"), {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20}, false},
        // One literal, then displacement 1 length 4095.
        {Bytes(4096, 0), {0x03, 0xB0, 0x02, 0x00, 0xFC, 0x0F}, true},
        // A full group of eight literals leaves a final empty flag byte.
        {bytesOf("abcdefgh"), {0x09, 0xB0, 0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x00}, false},
        {bytesOf("x"), {0x01, 0xB0, 0x00, 'x'}, false},
        {Bytes(1, 0), {0x01, 0xB0, 0x00, 0x00}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        NTFSCompressor compressor;
        Bytes output(c.chunk.size() + 4, 0xEE);
        std::uint32_t size = 0;
        bool allZero = !c.allZero;
        compressor.compressBuffer(c.input.data(), static_cast<std::uint32_t>(c.input.size()), output.data(),
                                  static_cast<std::uint32_t>(output.size()), size, allZero);
        EXPECT_EQ(size, c.chunk.size());
        EXPECT_EQ(allZero, c.allZero);
        EXPECT_EQ(Bytes(output.begin(), output.begin() + size), c.chunk);
        EXPECT_EQ(output[size], 0x00); // end marker
        EXPECT_EQ(output[size + 1], 0x00);
        EXPECT_EQ(output[size + 2], 0xEE);

        Bytes back;
        std::uint32_t produced = 0;
        ASSERT_TRUE(decompress(c.chunk, c.input.size(), back, produced));
        EXPECT_EQ(produced, c.input.size());
        EXPECT_EQ(back, c.input);
    }
}

TEST(NTFSCompressorTest, EndMarkerOnlyWhenThereIsRoom)
{
    const Bytes input = bytesOf("abcabcabc");
    NTFSCompressor compressor;
    Bytes output(10, 0xEE);
    std::uint32_t size = 0;
    bool allZero = true;
    compressor.compressBuffer(input.data(), 9, output.data(), 9, size, allZero);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(output[8], 0xEE);

    // No room for the compressed chunk: the caller stores the unit itself.
    compressor.compressBuffer(input.data(), 9, output.data(), 7, size, allZero);
    EXPECT_EQ(size, 9u);

    // Empty input: no chunks, just the end marker.
    compressor.compressBuffer(input.data(), 0, output.data(), 10, size, allZero);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(allZero);
    EXPECT_EQ(output[0], 0x00);
    EXPECT_EQ(output[1], 0x00);
    Bytes back;
    std::uint32_t produced = 7;
    EXPECT_TRUE(decompress(Bytes{0x00, 0x00}, 16, back, produced));
    EXPECT_EQ(produced, 0u);
    EXPECT_TRUE(decompress(Bytes{}, 16, back, produced));
    EXPECT_EQ(produced, 0u);
}

TEST(NTFSCompressorTest, IncompressibleChunksAreStored)
{
    const Bytes input = randomBytes(4096, 1);
    const Compressed stored = compress(input, worstCaseSize(input.size()));
    ASSERT_EQ(stored.size, 4098u);
    EXPECT_FALSE(stored.allZero);
    EXPECT_EQ(stored.data[0], 0xFF);
    EXPECT_EQ(stored.data[1], 0x3F);
    EXPECT_TRUE(std::equal(input.begin(), input.end(), stored.data.begin() + 2));

    // Less than a stored chunk's room: not compressible into the space given.
    EXPECT_EQ(compress(input, 4097).size, 4096u);

    // A short last piece that does not compress is padded with zeros, not
    // read past the end of the input.
    const Bytes shortPiece = randomBytes(3700, 2);
    const Compressed padded = compress(shortPiece, worstCaseSize(shortPiece.size()));
    ASSERT_EQ(padded.size, 4098u);
    EXPECT_EQ(padded.data[1], 0x3F);
    EXPECT_TRUE(std::equal(shortPiece.begin(), shortPiece.end(), padded.data.begin() + 2));
    EXPECT_TRUE(std::all_of(padded.data.begin() + 2 + 3700, padded.data.end(), [](auto b) { return b == 0; }));
    Bytes back;
    std::uint32_t produced = 0;
    ASSERT_TRUE(decompress(padded.data, shortPiece.size(), back, produced));
    EXPECT_EQ(produced, shortPiece.size());
    EXPECT_EQ(back, shortPiece);
}

TEST(NTFSCompressorTest, RoundTrips)
{
    const std::size_t sizes[] = {1, 2, 3, 17, 100, 4095, 4096, 4097, 8192 + 17, 65536};
    for (const std::size_t size : sizes) {
        std::vector<std::pair<const char*, Bytes>> inputs;
        inputs.emplace_back("random", randomBytes(size, static_cast<std::uint32_t>(size)));
        Bytes repetitive(size);
        for (std::size_t i = 0; i < size; ++i)
            repetitive[i] = static_cast<std::uint8_t>("the quick brown fox "[i % 20]);
        inputs.emplace_back("repetitive", repetitive);
        inputs.emplace_back("zeros", Bytes(size, 0));
        Bytes mixed = randomBytes(size, 99);
        for (std::size_t i = 0; i < size; ++i) {
            if ((i / 1000) % 2 == 1)
                mixed[i] = static_cast<std::uint8_t>(i / 7);
        }
        inputs.emplace_back("mixed", mixed);

        for (const auto& [kind, input] : inputs) {
            SCOPED_TRACE(testing::Message() << kind << " " << size);
            const Compressed packed = compress(input, worstCaseSize(size));
            ASSERT_LE(packed.size, worstCaseSize(size) - 2);
            ASSERT_EQ(packed.data.size(), packed.size);
            EXPECT_EQ(packed.allZero, std::string(kind) == "zeros");
            if (size >= 100 && (std::string(kind) == "repetitive" || std::string(kind) == "zeros")) {
                EXPECT_LT(packed.size, size / 2);
            }
            Bytes back;
            std::uint32_t produced = 0;
            ASSERT_TRUE(decompress(packed.data, size, back, produced));
            EXPECT_EQ(produced, size);
            EXPECT_EQ(back, input);
        }
    }
}

TEST(NTFSCompressorTest, ShortChunksAreFollowedByZeros)
{
    // Two compressed chunks: 100 bytes, then "abcabcabc".
    Bytes first = randomBytes(100, 5);
    Compressed a = compress(first, 4100);
    Compressed b = compress(bytesOf("abcabcabc"), 100);
    Bytes unit = a.data;
    unit.insert(unit.end(), b.data.begin(), b.data.end());

    Bytes out;
    std::uint32_t produced = 0;
    ASSERT_TRUE(decompress(unit, 3 * 4096, out, produced));
    EXPECT_EQ(produced, 4096u + 9u);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 100, out.begin() + 4096, [](auto v) { return v == 0; }));
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4096 + 9), "abcabcabc");
    EXPECT_EQ(out[4096 + 9], 0xEE); // the zeros after the last chunk are not written

    // The output ends inside the zeros of the first chunk.
    ASSERT_TRUE(decompress(unit, 2000, out, produced));
    EXPECT_EQ(produced, 100u);

    // The output ends inside the data.
    ASSERT_TRUE(decompress(unit, 50, out, produced));
    EXPECT_EQ(produced, 50u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), first.begin()));
    ASSERT_TRUE(decompress(unit, 4096 + 4, out, produced));
    EXPECT_EQ(produced, 4096u + 4u);
    EXPECT_EQ(std::string(out.begin() + 4096, out.end()), "abca");
}

TEST(NTFSCompressorTest, DamagedUnitsFailWithinBounds)
{
    const Bytes abc = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x03, 0x20};
    struct Case {
        const char* what;
        Bytes input;
    };
    std::vector<Case> cases = {
        {"chunk header runs past the input", {0x05, 0xB0, 0x08, 'a'}},
        {"chunk header runs past the input by one", Bytes(abc.begin(), abc.end() - 1)},
        {"stored chunk shorter than 4096 bytes", {0xFF, 0x3F, 1, 2, 3}},
        {"stored chunk with a small size field", {0x00, 0x30, 1, 2, 3}},
        {"first token is a copy", {0x02, 0xB0, 0x01, 0x00, 0x00}},
        {"copy reaches before the chunk", {0x03, 0xB0, 0x02, 'a', 0x00, 0x10}},
        {"copy token cut off by the chunk end", {0x02, 0xB0, 0x02, 'a', 0x03, 0x20}},
        {"copy token cut off by the input end", {0x03, 0xB0, 0x02, 'a', 0x03}},
    };
    // The second chunk's first token reaches back into the first chunk.
    Bytes twoChunks = abc;
    twoChunks.insert(twoChunks.end(), {0x02, 0xB0, 0x01, 0x00, 0x00});
    cases.push_back({"copy reaches into the previous chunk", twoChunks});
    Bytes storedThenCut(4098, 0x41);
    storedThenCut[0] = 0xFF;
    storedThenCut[1] = 0x3F;
    storedThenCut.insert(storedThenCut.end(), {0x05, 0xB0, 0x08});
    cases.push_back({"second chunk runs past the input", storedThenCut});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        std::uint32_t produced = 0;
        EXPECT_FALSE(decompress(c.input, 8192, out, produced));
    }

    // A trailing single byte after a chunk is no header.
    Bytes trailing = abc;
    trailing.push_back(0x05);
    Bytes out;
    std::uint32_t produced = 0;
    EXPECT_TRUE(decompress(trailing, 8192, out, produced));
    EXPECT_EQ(produced, 9u);
    EXPECT_TRUE(decompress(Bytes{0x05}, 8192, out, produced));
    EXPECT_EQ(produced, 0u);

    // A chunk stands for at most 4096 bytes, however long its copies.
    const Bytes tooLong = {0x05, 0xB0, 0x06, 'a', 0xFF, 0x0F, 0xFF, 0x0F};
    EXPECT_TRUE(decompress(tooLong, 3 * 4096, out, produced));
    EXPECT_EQ(produced, 4096u);
    EXPECT_TRUE(decompress(tooLong, 10, out, produced));
    EXPECT_EQ(produced, 10u);
}

// Truncated and corrupted units never make the decoder touch memory outside
// its buffers (the sanitizer build checks that) and never report more output
// than there is room for.
TEST(NTFSCompressorTest, CorruptedUnitsStayInBounds)
{
    // Repeated words with random bytes between them: copy tokens of all splits.
    Bytes input = randomBytes(3 * 4096 + 500, 7);
    for (std::size_t i = 0; i + 12 < input.size(); i += 16)
        std::memcpy(&input[i], "compressible", 12);
    const Compressed packed = compress(input, worstCaseSize(input.size()));
    ASSERT_LT(packed.size, input.size());

    std::mt19937 random(2024);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = packed.data;
        if (round % 2 == 0) {
            damaged.resize(random() % damaged.size());
        } else {
            for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        }
        const std::size_t outputSize = (round % 3 == 0) ? random() % input.size() : input.size();
        Bytes out;
        std::uint32_t produced = 0;
        if (decompress(damaged, outputSize, out, produced)) {
            ASSERT_LE(produced, outputSize);
        }
    }
}

TEST(NTFSCompressorTest, CopiesShareTheContext)
{
    NTFSCompressor compressor;
    NTFSCompressor copy = compressor;
    EXPECT_EQ(copy.getContext(), compressor.getContext());
    NTFSCompressor other(compressor.getContext());
    EXPECT_EQ(other.getContext(), compressor.getContext());

    // A context left over from another buffer does not leak into the next one.
    const Bytes first = bytesOf("abcabcabc");
    Bytes output(64);
    std::uint32_t size = 0;
    bool allZero = false;
    compressor.compressBuffer(first.data(), 9, output.data(), 64, size, allZero);
    const Bytes second = bytesOf("abc");
    other.compressBuffer(second.data(), 3, output.data(), 64, size, allZero);
    EXPECT_EQ(Bytes(output.begin(), output.begin() + size), (Bytes{0x03, 0xB0, 0x00, 'a', 'b', 'c'}));
}
