#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/images/SpanFiles/SpanImage.h"
#include "tovra/src/core/images/SpanFiles/SpanNaming.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"

#include "QuietCloneEngine.h"
#include "images/SpanFiles/HostVolumeFixture.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t n, unsigned seed)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 7;
    for (auto& c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

TEST(SpanNamingTest, TheThreeSchemes)
{
    EXPECT_EQ(nextTvsName("IMAGE.TOV", true), "IMAGE00001.tvs");
    EXPECT_EQ(nextTvsName("IMAGE00001.tvs", true), "IMAGE00002.tvs");
    EXPECT_EQ(nextTvsName("IMAGE00001.tvs", false, true), "IMAGE002.tvs");
    EXPECT_EQ(nextTvsName("d:\\x\\IMAGE002.tvs", false), "d:\\x\\IMAGE00003.tvs");
    EXPECT_EQ(nextTvsName("A.TOV", true), "A.TOV");
    EXPECT_EQ(nextNumberedName("IMAGE.TOV"), "IMAGE.001");
    EXPECT_EQ(nextNumberedName("IMAGE.001"), "IMAGE.002");
    EXPECT_EQ(nextNumberedName("IMAGE.999"), "IMAGE.000");
    EXPECT_EQ(nextNumberedName("IMAGE.TOVRA"), "IMAGE.001");
    EXPECT_EQ(nextAutoName("CDR00009.TOV"), "CDR00010.TOV");
    EXPECT_EQ(nextAutoName("PCK00001.DAT"), "PCK00002.DAT");
    EXPECT_THROW(nextAutoName("CDRA9999.TOV"), GError);
    EXPECT_THROW(nextTvsName("IMAGE65535.tvs", true), GError);
    EXPECT_EQ(nextTvsName("IMAGE65535.tvs", false), "IMAGE65536.tvs");

    // A multicast session's files; numbered spans of images of versions 401
    // to 403 always follow with ".001".
    EXPECT_EQ(nextAutoName("@MCsession", true), "@MCCDR00002.TOV");
    EXPECT_EQ(nextAutoName("@MCCDR00002.TOV", true), "@MCCDR00003.TOV");
    EXPECT_EQ(nextTvsName("@MCsession", true, false, true), "00000001.TVS");
    for (const auto& [version, next] : {std::pair<int, const char*>{400, "IMAGE.006"}, {401, "IMAGE.001"},
                                        {403, "IMAGE.001"}, {404, "IMAGE.006"}})
        EXPECT_EQ(nextNumberedName("IMAGE.005", version), next) << version;

    EXPECT_EQ(defaultImageName("C:\\img\\disk", 0, false), "C:\\img\\disk.TOV");
    EXPECT_EQ(defaultImageName("C:\\img\\disk", 3, true), "C:\\img\\disk.003");
    EXPECT_EQ(defaultImageName("C:\\img\\disk", 3, false), "C:\\img\\disk.TVS");
    EXPECT_EQ(defaultImageName("C:\\img\\disk.GHS", 0, false), "C:\\img\\disk.GHS");
    EXPECT_EQ(defaultImageName("C:\\" + std::string(252, 'n'), 0, false), "C:\\" + std::string(252, 'n'));
    EXPECT_EQ(ExtensionOffset(".profile"), 8u);
}

TEST(LfoDeviceSizes, AlignmentAndBufferSize)
{
    struct Case {
        std::uint64_t size, preferred, alignment, rounded;
    };
    const Case cases[] = {{0x100000, 0x100000, 0x100000, 0x100000},
                          {10, 0, 8, 16},
                          {0x20000, 0, 0x8000, 0x20000},
                          {0x10000, 0x100000, 0x10000, 0x10000},
                          {1, 0, 1, 1},
                          {0x9000, 0, 0x8000, 0x10000}};
    for (const Case& c : cases) {
        std::uint64_t size = c.size;
        EXPECT_EQ(LfoDeviceCommand::calculateAlignmentAndBufferSizes(size, c.preferred), c.alignment) << c.size;
        EXPECT_EQ(size, c.rounded) << c.size;
    }
}

class SpanFilesTest : public Testing::HostVolumeFixture {
protected:
    // Writes data in uneven pieces through a new image named IMAGE.TOV.
    std::vector<SpanRecord> capture(ClonePoint& point, const Bytes& data, SpanNaming naming = SpanNaming::Tvs)
    {
        LfoDeviceCommand device;
        SpanImage image(point, device, "host:IMAGE.TOV", 1000, naming);
        EXPECT_TRUE(image.open(kOpenCreate));
        for (std::size_t at = 0, piece = 1; at < data.size(); piece = piece * 7 % 3001 + 1) {
            std::size_t n = std::min(piece, data.size() - at);
            image.write(data.data() + at, n);
            at += n;
        }
        EXPECT_EQ(image.getPosition(), data.size());
        image.close();
        return image.spans();
    }

    template <class F>
    static std::string errorTextOf(F&& f, int& id)
    {
        try {
            f();
        } catch (const GError& e) {
            id = e.getId();
            return e.getText();
        }
        id = 0;
        return {};
    }

};

TEST_F(SpanFilesTest, DeviceOpensReadsWritesAndReportsNames)
{
    LfoDeviceCommand device;
    EXPECT_EQ(device.GetFreeSpaceOnDevice(), 0x7FFFFFFFFFFFFFFF);
    EXPECT_FALSE(device.DoOpen("Z:\\nowhere.TOV", kOpenCreate, false));
    setImageBufferSize(64);
    ASSERT_TRUE(device.DoOpen("host:a.TOV", kOpenCreate, false));
    const Bytes data = pattern(0x9000, 1);
    EXPECT_EQ(device.Write(data.data(), static_cast<std::uint32_t>(data.size())), 0x9000);
    EXPECT_EQ(device.Lseek(0x8000, 0), 0x8000);
    Bytes back(0x8000);
    EXPECT_EQ(device.Read(back.data(), 0x8000), 0x1000);
    EXPECT_TRUE(device.Eof());
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 0x1000, data.begin() + 0x8000));
    EXPECT_TRUE(device.Close());
    EXPECT_EQ(fileBytes("a.TOV"), data);
    EXPECT_NE(LfoDeviceCommand::generateAbortInformation().find("Last LFO Buffersize : 65536\n"), std::string::npos);

    // The factory's device for a file name is this one.
    std::unique_ptr<deviceCommand> made(deviceCommand::makeDevice(1, "host:b.TOV", nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDeviceType(), kDeviceImageFile);

    // User information never reaches the report.
    LfoDeviceCommand web;
    web.DoOpen("HTTPS://user:secret@server/x.TOV", kOpenRead, false);
    lfoPathResolver() = [](const std::u16string&, bool, LfoResolvedPath& out) {
        out.volume = u"web";
        out.components = Filesystem::PathComponents{u"x.TOV"};
        return true;
    };
    web.DoOpen("HTTPS://user:secret@server/x.TOV", kOpenRead, false);
    const std::string report = LfoDeviceCommand::generateAbortInformation();
    EXPECT_EQ(report.find("secret"), std::string::npos) << report;
    EXPECT_NE(report.find("HTTPS://server/x.TOV"), std::string::npos) << report;
}

// With a small span size the files are cut where the rule says, named by
// the ".TVS" scheme, and each span's data after its header continues the
// stream exactly.
TEST_F(SpanFilesTest, SmallSpanSizeCutsAndConcatenates)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 4096);
    point.setInt("Tovra::FlagImplode", 3);
    const Bytes data = pattern(20000, 2);
    const std::vector<SpanRecord> spans = capture(point, data);
    ASSERT_GE(spans.size(), 5u);
    EXPECT_EQ(spans[0].name, "host:IMAGE.TOV");
    EXPECT_EQ(spans[1].name, "host:IMAGE00001.tvs");
    EXPECT_EQ(spans[2].name, "host:IMAGE00002.tvs");

    Bytes joined = fileBytes("IMAGE.TOV");
    EXPECT_LE(joined.size() + kSpanHeaderSize, 4096u);
    for (std::size_t i = 1; i < spans.size(); ++i) {
        const Bytes file = fileBytes(spans[i].name.substr(5));
        ASSERT_GT(file.size(), kSpanHeaderSize);
        EXPECT_LE(file.size(), 4096u);
        SpanHeaderFields header;
        ASSERT_TRUE(decodeSpanHeader(file.data(), true, header));
        EXPECT_EQ(header.timeStamp, 1000u + i);
        EXPECT_EQ(header.compression, 3);
        EXPECT_EQ(header.startPosition, joined.size());
        joined.insert(joined.end(), file.begin() + kSpanHeaderSize, file.end());
    }
    EXPECT_EQ(joined, data);

    // Read back across the files, and seek into the first file and a span.
    LfoDeviceCommand device;
    SpanImage reader(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
    ASSERT_TRUE(reader.open(kOpenRead));
    Bytes back(data.size());
    ASSERT_EQ(reader.tovRead(back.data(), back.size()), back.size());
    EXPECT_EQ(back, data);
    for (std::uint64_t at : {std::uint64_t{100}, std::uint64_t{9000}, std::uint64_t{3}}) {
        reader.setTovPos(at);
        Bytes piece(50);
        ASSERT_EQ(reader.tovRead(piece.data(), piece.size()), piece.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }

    // The span table lists the files newest first.
    SpanImage writer(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
    EXPECT_TRUE(writer.spanTable().empty());
}

// Going back into the first file while capturing (the drive data at 512)
// rewrites that file and leaves the newest span as it was.
TEST_F(SpanFilesTest, RewritingTheFirstFileAfterSeveralSpans)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 4096);
    const Bytes data = pattern(20000, 5);
    LfoDeviceCommand device;
    SpanImage image(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
    ASSERT_TRUE(image.open(kOpenCreate));
    for (std::size_t at = 0; at < data.size(); at += 1000)
        image.write(data.data() + at, std::min<std::size_t>(1000, data.size() - at));
    const std::size_t spans = image.spans().size();
    ASSERT_GE(spans, 5u);
    const Bytes patch(16, 0xEE);
    image.setTovPos(512);
    image.write(patch.data(), patch.size());
    image.close();
    EXPECT_EQ(image.spans().size(), spans);

    Bytes expected = data;
    std::copy(patch.begin(), patch.end(), expected.begin() + 512);
    Bytes joined = fileBytes("IMAGE.TOV");
    for (std::size_t i = 1; i < spans; ++i) {
        const Bytes file = fileBytes(image.spans()[i].name.substr(5));
        ASSERT_GT(file.size(), kSpanHeaderSize);
        joined.insert(joined.end(), file.begin() + kSpanHeaderSize, file.end());
    }
    EXPECT_EQ(joined, expected);
}

TEST_F(SpanFilesTest, NumberedExtensions)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 2048);
    const std::vector<SpanRecord> spans = capture(point, pattern(4000, 3), SpanNaming::Numbered);
    ASSERT_GE(spans.size(), 3u);
    EXPECT_EQ(spans[1].name, "host:IMAGE.001");
    EXPECT_EQ(spans[2].name, "host:IMAGE.002");
}

// A volume that fills up, written straight and taking part of a write, or
// through an aligned buffer and refusing the write whole: the bytes it could
// not take start the next file, nothing is lost; the effective cut size is
// the default when none is given.
TEST_F(SpanFilesTest, FullVolumeMovesTheTailToTheNextSpan)
{
    struct Case {
        std::int64_t bufferKibibytes;
        bool wholeWrites;
    };
    for (const Case& c : {Case{-1, false}, Case{1, true}}) {
        const std::string what = "buffer " + std::to_string(c.bufferKibibytes) + (c.wholeWrites ? " whole" : "");
        if (c.bufferKibibytes >= 0)
            setImageBufferSize(c.bufferKibibytes);
        else
            clearImageBufferSize();
        state_->fileCapacity = 5000;
        state_->wholeWrites = c.wholeWrites;
        ClonePoint point;
        point.setBool("Tovra::FlagSpanning", true);
        const Bytes data = pattern(20000, 4);
        std::vector<SpanRecord> spans;
        int id = 0;
        const std::string text = errorTextOf([&] { spans = capture(point, data); }, id);
        ASSERT_EQ(id, 0) << what << ": " << text;
        EXPECT_EQ(point.getUInt64("Tovra::SpanSplit", 0), kDefaultSpanSplit);
        ASSERT_GE(spans.size(), 4u) << what;
        Bytes joined = fileBytes("IMAGE.TOV");
        if (c.wholeWrites) {
            EXPECT_LE(joined.size(), 5000u) << what;
        } else {
            EXPECT_EQ(joined.size(), 5000u) << what;
        }
        for (std::size_t i = 1; i < spans.size(); ++i) {
            const Bytes file = fileBytes(spans[i].name.substr(5));
            joined.insert(joined.end(), file.begin() + kSpanHeaderSize, file.end());
        }
        EXPECT_EQ(joined, data) << what;
        for (const auto& entry : std::filesystem::directory_iterator(state_->root))
            std::filesystem::remove(entry.path());
    }
}

TEST_F(SpanFilesTest, FullVolumeWithNobodyToAskEndsTheOperation)
{
    state_->fileCapacity = 5000;
    legacyRunFlags().batch = true;
    ClonePoint point;
    int id = 0;
    errorTextOf([&] { capture(point, pattern(20000, 5)); }, id);
    EXPECT_EQ(id, int(ERROR_DISK_FULL_CANNOT_CONTINUE));

    // No room for the next file either: the operation ends, it never loops.
    state_->fileCapacity = UINT64_MAX;
    state_->capacity = 3000;
    ClonePoint spanning;
    spanning.setBool("Tovra::FlagSpanning", true);
    errorTextOf([&] { capture(spanning, pattern(20000, 5)); }, id);
    EXPECT_EQ(id, int(ERROR_DISK_FULL_CANNOT_CONTINUE));
}

// The messages a run without the interface shows on its status line.
class ShownMessages : public InterfaceCallback {
public:
    ShownMessages() : saved_(installInterfaceCallback(this)) {}
    ~ShownMessages() override { installInterfaceCallback(saved_); }
    void showStatusMessage(const char* text) override { texts += std::string(text) + "\n"; }
    std::string texts;

private:
    InterfaceCallback* saved_;
};

// The engine that tells whether NTFS partitions go to media swapped by hand.
class NtfsEngine : public Testing::QuietCloneEngine {
public:
    explicit NtfsEngine(bool ntfs) : ntfs_(ntfs) {}
    bool dumpingNtfsPartitionsToSwappableMedia() override { return ntfs_; }

private:
    bool ntfs_;
};

// Answers every question with the answer given and keeps the ids asked.
class Answers : public QuestionCallback {
public:
    explicit Answers(bool yes) : yes_(yes), saved_(installQuestionCallback(this)) {}
    ~Answers() override { installQuestionCallback(saved_); }
    bool askYesNo(const char*, std::uint32_t id, bool, int, int, int) override
    {
        asked.push_back(id);
        return yes_;
    }
    std::vector<std::uint32_t> asked;

private:
    bool yes_;
    QuestionCallback* saved_;
};

// A full volume with spanning off asks whether to span, with the NTFS
// warning where NTFS partitions go to media swapped by hand; yes goes on in
// the next file, no ends the run with "Disk is full".
TEST_F(SpanFilesTest, AFullVolumeAsksToSpanWithTheNtfsWarningWhereItApplies)
{
    state_->fileCapacity = 5000;
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    for (const bool ntfs : {false, true}) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(std::string(ntfs ? "NTFS " : "") + (yes ? "yes" : "no"));
            for (const auto& entry : std::filesystem::directory_iterator(state_->root))
                std::filesystem::remove(entry.path());
            auto* engine = new NtfsEngine(ntfs);
            ASSERT_TRUE(manager.addObject(engine, false));
            Answers answers(yes);
            ClonePoint point;
            int id = 0;
            const Bytes data = pattern(12000, 9);
            std::vector<SpanRecord> spans;
            errorTextOf([&] { spans = capture(point, data); }, id);
            manager.removeObject(engine);
            delete engine;
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0],
                      ntfs ? QUESTION_DISK_FULL_SPAN_ACROSS_VOLUMES_NTFS : QUESTION_ENABLE_SPANNING_TO_CONTINUE);
            EXPECT_EQ(id, yes ? 0 : int(ERROR_DISK_FULL_CANNOT_CONTINUE));
            EXPECT_EQ(spans.size() > 1, yes);
        }
    }
}

// A next file with no room on its volume is named, then the run ends; a
// file that takes not even its span header is a write-protected medium
// where the user names the files, a full one where the program does.
TEST_F(SpanFilesTest, TheNextFileWithoutRoomOrRefusingItsHeaderIsNamedInTheError)
{
    legacyRunFlags().batch = true;
    {
        ShownMessages shown;
        state_->capacity = 3000;
        ClonePoint spanning;
        spanning.setBool("Tovra::FlagSpanning", true);
        int id = 0;
        errorTextOf([&] { capture(spanning, pattern(20000, 5)); }, id);
        EXPECT_EQ(id, int(ERROR_DISK_FULL_CANNOT_CONTINUE));
        EXPECT_NE(shown.texts.find("Not Enough Room On Drive "), std::string::npos) << shown.texts;
    }
    state_->capacity = UINT64_MAX;
    state_->fileCapacity = 300;
    for (const auto& [autoNamed, expected] :
         {std::pair<bool, std::uint32_t>{false, ERROR_CANNOT_WRITE_TO_FILE_PROTECTED},
          {true, ERROR_DISK_FULL_CANNOT_CONTINUE}}) {
        SCOPED_TRACE(autoNamed);
        for (const auto& entry : std::filesystem::directory_iterator(state_->root))
            std::filesystem::remove(entry.path());
        ClonePoint point;
        point.setBool("Tovra::FlagSpanning", true);
        point.setBool("Tovra::isAutoName", autoNamed);
        int id = 0;
        const std::string text = errorTextOf([&] { capture(point, pattern(2000, 5)); }, id);
        EXPECT_EQ(id, int(expected)) << text;
        if (!autoNamed) {
            EXPECT_EQ(text, "Cannot write to file... Write Protected?");
        }
        EXPECT_FALSE(std::filesystem::exists(state_->root / "IMAGE00001.tvs") && !autoNamed)
            << "the refused file is not left behind";
    }
}

// Every file of a new image reaches its medium whole, once, as it is
// closed; a flush that fails is the image's failed write, named by file.
TEST_F(SpanFilesTest, EachWrittenFileIsFlushedWholeAtItsClose)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 4096);
    const std::vector<SpanRecord> spans = capture(point, pattern(20000, 6));
    ASSERT_GE(spans.size(), 5u);
    ASSERT_EQ(state_->flushes.size(), spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const std::string name = spans[i].name.substr(5);
        EXPECT_EQ(state_->flushes[i].first, name);
        EXPECT_EQ(state_->flushes[i].second, static_cast<std::int64_t>(fileBytes(name).size())) << name;
    }

    // Reading the image back flushes nothing.
    state_->flushes.clear();
    {
        LfoDeviceCommand device;
        SpanImage reader(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
        ASSERT_TRUE(reader.open(kOpenRead));
        Bytes back(20000);
        EXPECT_EQ(reader.tovRead(back.data(), back.size()), back.size());
        reader.close();
    }
    EXPECT_TRUE(state_->flushes.empty());

    // The first file's flush fails as the next is begun, the last one's as
    // the image is closed.
    for (const std::string& failing : {std::string("IMAGE.TOV"), spans.back().name.substr(5)}) {
        state_->failingFlush = failing;
        int id = 0;
        const std::string text = errorTextOf([&] { capture(point, pattern(20000, 6)); }, id);
        EXPECT_EQ(id, int(ERROR_CANNOT_CREATE_DUMP_FILE)) << failing;
        EXPECT_NE(text.find(failing), std::string::npos) << text;
        EXPECT_NE(text.find("flush failed"), std::string::npos) << text;
    }
}

TEST_F(SpanFilesTest, MissingSpanIsReportedByName)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 4096);
    const Bytes data = pattern(12000, 6);
    const std::vector<SpanRecord> spans = capture(point, data);
    ASSERT_GE(spans.size(), 3u);
    std::filesystem::remove(state_->root / "IMAGE00002.tvs");
    LfoDeviceCommand device;
    SpanImage reader(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
    ASSERT_TRUE(reader.open(kOpenRead));
    Bytes back(data.size());
    int id = 0;
    const std::string text = errorTextOf([&] { reader.tovRead(back.data(), back.size()); }, id);
    EXPECT_EQ(id, int(ERROR_CANNOT_OPEN_SPANNED_FILE));
    EXPECT_NE(text.find("IMAGE00002.tvs"), std::string::npos) << text;

    // A file in the span's place that is not the next span is not taken, and
    // the error says what it is.
    const Bytes earlier = fileBytes("IMAGE00001.tvs");
    Bytes foreign = earlier;
    foreign[5] ^= 0x40;   // the span value, far from this image's
    Bytes garbage = earlier;
    garbage[0] ^= 0xFF;   // the magic
    const std::pair<const Bytes*, const char*> cases[] = {
        {&earlier, "Invalid Order of Span File"},
        {&foreign, "File does not belong to this span set"},
        {&garbage, "Not a valid spanned file"},
    };
    for (const auto& [bytes, expected] : cases) {
        putFile("IMAGE00002.tvs", *bytes);
        SpanImage again(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
        ASSERT_TRUE(again.open(kOpenRead));
        const std::string shown = errorTextOf([&] { again.tovRead(back.data(), back.size()); }, id);
        EXPECT_EQ(id, int(ERROR_CANNOT_OPEN_SPANNED_FILE)) << expected;
        EXPECT_NE(shown.find("IMAGE00002.tvs"), std::string::npos) << shown;
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
    }
}

// The files of an image kept by a restore that writes where they lie: walked
// by name from the open file to the one ending with the end record; the
// position read from is kept.
TEST_F(SpanFilesTest, FilesFromCurrentWalkToTheEndRecord)
{
    ClonePoint point;
    point.setBool("Tovra::FlagSpanning", true);
    point.setBool("Tovra::HaveUserDefinedSplit", true);
    point.setUInt64("Tovra::SpanSplit", 4096);
    Bytes data = pattern(12000, 7);
    data.resize(data.size() + kEndRecordSize);
    buildEndRecord({1, 2, 3}, data.data() + data.size() - kEndRecordSize);
    const std::vector<SpanRecord> spans = capture(point, data);
    ASSERT_GE(spans.size(), 3u);
    std::vector<std::string> all;
    for (const SpanRecord& span : spans)
        all.push_back(span.name);

    LfoDeviceCommand device;
    auto expectWalk = [&](std::uint64_t at, bool hasEndRecord, const std::vector<std::string>& expected) {
        SpanImage reader(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
        ASSERT_TRUE(reader.open(kOpenRead));
        reader.setTovPos(at);
        EXPECT_EQ(reader.filesFromCurrent(hasEndRecord), expected) << at;
        Bytes piece(50);
        ASSERT_EQ(reader.tovRead(piece.data(), piece.size()), piece.size());
        EXPECT_TRUE(std::equal(piece.begin(), piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    };
    expectWalk(100, true, all);
    expectWalk(100, false, {all[0]});
    expectWalk(spans[1].start + 10, true, {all.begin() + 1, all.end()});

    // A later file that is not the next span ends the walk before it.
    const Bytes second = fileBytes("IMAGE00002.tvs");
    putFile("IMAGE00002.tvs", fileBytes("IMAGE00001.tvs"));
    expectWalk(100, true, {all[0], all[1]});

    // One that is not there at all is named.
    std::filesystem::remove(state_->root / "IMAGE00002.tvs");
    SpanImage reader(point, device, "host:IMAGE.TOV", 1000, SpanNaming::Tvs);
    ASSERT_TRUE(reader.open(kOpenRead));
    int id = 0;
    const std::string text = errorTextOf([&] { reader.filesFromCurrent(true); }, id);
    EXPECT_EQ(id, int(ERROR_COULD_NOT_PRESERVE_IMAGE_SPAN));
    EXPECT_NE(text.find("Tovra could not preserve image span "), std::string::npos) << text;
    EXPECT_NE(text.find("IMAGE00002.tvs as it could not be located."), std::string::npos) << text;
    putFile("IMAGE00002.tvs", second);
}

} // namespace
} // namespace Tovra
