#include "Gui/Drawing/Bitmap.h"

#include "Core/ByteOrder.h"
#include "TestSupport/ShellCommand.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

using namespace Tovra::Gui;

namespace {

std::shared_ptr<Palette> greys(std::uint32_t count)
{
    auto p = std::make_shared<Palette>(count, 512);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t v = std::uint8_t(i * 255 / (count - 1));
        p->entry(i) = Colour::fromRgb(v, v, v);
    }
    return p;
}

// A BITMAPINFOHEADER, its colour table and the rows of an 8-bit 2 x 2 image.
std::vector<std::uint8_t> dib8()
{
    std::vector<std::uint8_t> d(40 + 8 + 8, 0);
    Tovra::Core::storeLittleEndian32(d.data(), 40);
    Tovra::Core::storeLittleEndian32(d.data() + 4, 2);
    Tovra::Core::storeLittleEndian32(d.data() + 8, 2);
    Tovra::Core::storeLittleEndian16(d.data() + 12, 1);
    Tovra::Core::storeLittleEndian16(d.data() + 14, 8);
    Tovra::Core::storeLittleEndian32(d.data() + 20, 8);
    Tovra::Core::storeLittleEndian32(d.data() + 32, 2);
    d[40 + 4 + 2] = 0xFF; // entry 1: red
    d[48 + 0] = 1;        // bottom row, left
    d[48 + 5] = 1;        // top row, right
    return d;
}

std::vector<std::uint8_t> withFileHeader(const std::vector<std::uint8_t>& dib)
{
    std::vector<std::uint8_t> f(14, 0);
    f[0] = 'B';
    f[1] = 'M';
    Tovra::Core::storeLittleEndian32(f.data() + 2, std::uint32_t(14 + dib.size()));
    Tovra::Core::storeLittleEndian32(f.data() + 10, 14 + 48);
    f.insert(f.end(), dib.begin(), dib.end());
    return f;
}

std::vector<std::uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(Bitmap, StrideAndBottomUpLayout)
{
    EXPECT_EQ(Bitmap({33, 1}, 1, greys(2)).stride(), 8);
    EXPECT_EQ(Bitmap({9, 1}, 4, greys(16)).stride(), 8);
    EXPECT_EQ(Bitmap({5, 1}, 8, greys(2)).stride(), 8);

    Bitmap one({8, 2}, 1, greys(2));
    one.setPixel(0, 0, 1);
    EXPECT_EQ(one.pixels()[one.stride()], 0x80);
    Bitmap four({4, 1}, 4, greys(16));
    four.setPixel(1, 0, 0xA);
    four.setPixel(2, 0, 0x5);
    EXPECT_EQ(four.pixels()[0], 0x0A);
    EXPECT_EQ(four.pixels()[1], 0x50);
    EXPECT_EQ(four.getPixel(2, 0), 5u);
}

TEST(Palette, NearestIndexAndCache)
{
    Palette p(8, 512);
    for (std::uint32_t i = 0; i < 8; ++i)
        p.entry(i) = Colour::fromRgb(std::uint8_t(i * 30), 0, 0);
    p.entry(7) = p.at(3);
    EXPECT_EQ(p.nearestIndex(p.at(3)), 3u);
    EXPECT_EQ(p.nearestIndex(p.at(0)), 0u);
    EXPECT_EQ(p.nearestIndex(Colour::fromRgb(150, 0, 0)), 5u);
    p.entry(5) = Colour::fromRgb(0, 0, 255);
    EXPECT_EQ(p.nearestIndex(Colour::fromRgb(150, 0, 0)), 4u);
    EXPECT_EQ(Palette(1, 300).cacheSize(), 512u);
    EXPECT_EQ(Palette(1, 300).cacheShift(), 23u);
    EXPECT_EQ(Palette(1, 1).cacheShift(), 32u);
}

TEST(Bitmap, BlitOverlapTransparencyAndInvert)
{
    Bitmap b({4, 4}, 8, greys(16));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            b.setPixel(x, y, std::uint32_t(y * 4 + x));
    Bitmap expected = b;
    for (int y = 3; y >= 1; --y)
        for (int x = 3; x >= 1; --x)
            expected.setPixel(x, y, b.getPixel(x - 1, y - 1));
    b.blit(Rect(1, 1, 4, 4), b, Rect(0, 0, 3, 3));
    EXPECT_EQ(b.pixels(), expected.pixels());

    Bitmap src({2, 1}, 8, greys(16), nullptr, nullptr, greys(16)->at(0));
    src.setPixel(1, 0, 15);
    Bitmap dst({2, 1}, 8, greys(16));
    dst.setPixel(0, 0, 7);
    dst.blit(Rect(0, 0, 2, 1), src, Rect(0, 0, 2, 1));
    EXPECT_EQ(dst.getPixel(0, 0), 7u);
    EXPECT_EQ(dst.getPixel(1, 0), 15u);

    Pen invert;
    invert.mode = 1;
    dst.plot({0, 0}, 1, 0, invert);
    EXPECT_EQ(dst.getPixel(1, 0), 0u);
    dst.plot({0, 0}, 1, 0, invert);
    EXPECT_EQ(dst.getPixel(1, 0), 15u);

    Pen pen;
    pen.foreground = greys(16)->at(15);
    Bitmap line({6, 1}, 8, greys(16));
    line.drawLine({0, 0}, 0, 0, 5, 0, false, pen);
    EXPECT_EQ(line.getPixel(4, 0), 15u);
    EXPECT_EQ(line.getPixel(5, 0), 0u);
}

TEST(Bitmap, MemoryHeaderRules)
{
    Bitmap ok;
    const std::vector<std::uint8_t> good = dib8();
    ASSERT_TRUE(ok.assign(good.data(), good.size(), 0));
    EXPECT_EQ(ok.size(), Size(2, 2));
    EXPECT_EQ(ok.colourAt(0, 1), Colour(0xFF0000FF));
    EXPECT_EQ(ok.colourAt(1, 0), Colour(0xFF0000FF));
    EXPECT_EQ(ok.colourAt(0, 0), Colour(0xFF000000));

    const struct {
        std::size_t offset;
        int width;
        std::uint32_t value;
    } refused[] = {
        {14, 2, 24}, {16, 4, 1}, {12, 2, 2}, {8, 4, 0xFFFFFFF6}, {0, 4, 0}, {0, 4, 2000},
        {20, 4, 4},                                    // biSizeImage below the rows
        {32, 4, 3},                                    // more entries than 8 bits... of a 1-entry-short table
        {32, 4, 257},                                  // more entries than the depth allows
        {4, 4, 0x7FFFFFFF},                            // rows far beyond the bytes
    };
    for (const auto& r : refused) {
        std::vector<std::uint8_t> bad = good;
        if (r.width == 2)
            Tovra::Core::storeLittleEndian16(bad.data() + r.offset, std::uint16_t(r.value));
        else
            Tovra::Core::storeLittleEndian32(bad.data() + r.offset, r.value);
        Bitmap b = ok;
        EXPECT_FALSE(b.assign(bad.data(), bad.size(), 0)) << r.offset << " " << r.value;
        EXPECT_EQ(b.pixels(), ok.pixels());
    }

    std::vector<std::uint8_t> four = good;
    Tovra::Core::storeLittleEndian16(four.data() + 14, 4);
    Tovra::Core::storeLittleEndian32(four.data() + 32, 0);
    four.resize(40 + 64 + 8);
    Bitmap b4;
    ASSERT_TRUE(b4.assign(four.data(), four.size(), 0));
    EXPECT_EQ(b4.palette()->size(), 16u);
    // A zero biSizeImage means the rows' size.
    Tovra::Core::storeLittleEndian32(four.data() + 20, 0);
    EXPECT_TRUE(b4.assign(four.data(), four.size(), 0));
}

TEST(Bitmap, FileHeaderRules)
{
    const std::vector<std::uint8_t> file = withFileHeader(dib8());
    Bitmap b;
    EXPECT_TRUE(b.assignFile(file.data(), file.size()));

    std::vector<std::uint8_t> ba = file;
    ba[1] = 'A';
    EXPECT_FALSE(b.assignFile(ba.data(), ba.size()));
    // bfSize beyond the file, bfOffBits inside the headers or past the end.
    for (auto [offset, value] : {std::pair{2, 1000u}, {10, 20u}, {10, 14u + 52u}, {10, 5000u}, {2, 10u}}) {
        std::vector<std::uint8_t> bad = file;
        Tovra::Core::storeLittleEndian32(bad.data() + offset, value);
        EXPECT_FALSE(b.assignFile(bad.data(), bad.size())) << offset << " " << value;
    }
    EXPECT_FALSE(b.assignFile(file.data(), file.size() - 1));
}

// Windows bitmaps written by netpbm and ImageMagick read back with the
// colours of the picture they were made from.
TEST(Bitmap, FilesOfTheRealTools)
{
    if (TestSupport::runQuiet("which ppmtobmp") != 0 || TestSupport::runQuiet("test -x /usr/bin/convert") != 0)
        GTEST_SKIP() << "ppmtobmp (netpbm) or ImageMagick's convert is not installed";
    char pattern[] = "/tmp/tovra-gui-bmp-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const int w = 7, h = 3;
    const std::uint8_t colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {200, 16, 32}, {0, 128, 64}};
    auto writePpm = [&](const std::string& name, int count) {
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << "P6\n" << w << " " << h << "\n255\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.write(reinterpret_cast<const char*>(colours[(x + y) % count]), 3);
    };
    writePpm("two.ppm", 2);
    writePpm("four.ppm", 4);
    const struct {
        std::string command;
        int count;
        int depth;
    } cases[] = {
        {"ppmtobmp -bpp 1 two.ppm > out.bmp", 2, 1},
        {"ppmtobmp -bpp 4 four.ppm > out.bmp", 4, 4},
        {"ppmtobmp -bpp 8 four.ppm > out.bmp", 4, 8},
        {"/usr/bin/convert four.ppm -type Palette BMP3:out.bmp", 4, 0}, // its own choice of depth
    };
    for (const auto& c : cases) {
        ASSERT_EQ(TestSupport::runQuiet("sh -c 'cd " + dir + " && " + c.command + "'"), 0) << c.command;
        const std::vector<std::uint8_t> bytes = readAll(dir + "/out.bmp");
        Bitmap b;
        ASSERT_TRUE(b.assignFile(bytes.data(), bytes.size())) << c.command;
        EXPECT_EQ(b.size(), Size(w, h));
        if (c.depth != 0) {
            EXPECT_EQ(b.depth(), c.depth) << c.command;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const auto* rgb = colours[(x + y) % c.count];
                EXPECT_EQ(b.colourAt(x, y), Colour::fromRgb(rgb[0], rgb[1], rgb[2])) << c.command << " " << x << "," << y;
            }
    }
    TestSupport::runQuiet("rm -rf " + dir);
}
