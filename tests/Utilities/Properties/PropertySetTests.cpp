#include "PropertiesTestSupport.h"

#include "Core/AbortServer.h"
#include "Core/Assert.h"
#include "Utilities/Properties/PropertySet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using namespace Tovra::Utilities;
using namespace PropertiesTest;

constexpr std::uint32_t kId = 0x11223344;
const UUID kUuid = {0x3808876B, 0xC176, 0x4E48, {0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52}};

Bytes recordOf(const PropertySet& set)
{
    BinaryStreamMemory stream;
    RecordingSerialiser out(stream);
    set.write(out);
    EXPECT_EQ(out.shortWrites, 0);
    return bytesOf(stream);
}

Bytes encodingOf(const Property& property)
{
    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    property.write(out);
    return bytesOf(stream);
}

// A frame around the body bytes; the size words, version words and magics
// can be spoiled to make damaged records.
struct Frame {
    Bytes body;
    std::uint32_t headSize;
    std::uint32_t tailSize;
    std::uint32_t headVersion = 257;
    std::uint32_t tailVersion = 257;
    std::string headMagic = "TVPR";
    std::string tailMagic = "RPVT";

    explicit Frame(Bytes b)
        : body(std::move(b)), headSize(static_cast<std::uint32_t>(body.size())), tailSize(headSize)
    {
    }
    Bytes bytes() const
    {
        Bytes out;
        putText(out, headMagic);
        put32(out, headVersion);
        put32(out, headSize);
        out.insert(out.end(), body.begin(), body.end());
        while (out.size() % 4 != 0)
            out.push_back(0);
        put32(out, tailSize);
        put32(out, tailVersion);
        putText(out, tailMagic);
        return out;
    }
};

// The set read from a record in memory, with the result and the hooks' calls.
struct ReadOutcome {
    PropertySet set;
    int result = -1;
    int shortReads = 0;
    int formatErrors = 0;
    int damage() const { return shortReads + formatErrors; }
};

ReadOutcome readRecord(const Bytes& bytes, bool lenient = false)
{
    BinaryStreamMemory stream(static_cast<const void*>(bytes.data()), bytes.size());
    RecordingDeserialiser in(stream);
    ReadOutcome outcome;
    outcome.result = outcome.set.read(stream, in, lenient);
    outcome.shortReads = in.shortReads;
    outcome.formatErrors = in.formatErrors;
    return outcome;
}

// The first damage report of a read whose hooks throw, if there was one.
std::optional<DamageReport> strictRead(const Bytes& bytes)
{
    BinaryStreamMemory stream(static_cast<const void*>(bytes.data()), bytes.size());
    ThrowingDeserialiser in(stream);
    PropertySet set;
    try {
        set.read(stream, in, false);
    } catch (const DamageReport& report) {
        return report;
    }
    return std::nullopt;
}

// --- The record format -------------------------------------------------------

TEST(PropertySetRecordTest, EmptySetIsTwentyFourBytes)
{
    Bytes expected;
    putText(expected, "TVPR");
    put32(expected, 257);
    put32(expected, 0);
    put32(expected, 0);
    put32(expected, 257);
    putText(expected, "RPVT");
    EXPECT_EQ(recordOf(PropertySet()), expected);
}

TEST(PropertySetRecordTest, OneUInt8PropertyIsPaddedToTwelve)
{
    PropertySet set;
    set.insert(Property(kId, std::uint8_t{0x5A}));
    Bytes expected;
    putText(expected, "TVPR");
    put32(expected, 257);
    put32(expected, 10);
    putBytes(expected, {0x44, 0x33, 0x22, 0x11, 0xC3, 0x01, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x00});
    put32(expected, 10);
    put32(expected, 257);
    putText(expected, "RPVT");
    EXPECT_EQ(recordOf(set), expected);
    EXPECT_EQ(expected.size(), 36u);
}

TEST(PropertySetRecordTest, PropertiesAreWrittenInAscendingIdOrder)
{
    PropertySet set;
    set.insert(Property(0x80000000u, std::uint8_t{2}));
    set.insert(Property(0x00000002u, std::uint8_t{1}));
    const Bytes record = recordOf(set);
    // The first property's id follows the 12-byte head; ids compare unsigned.
    EXPECT_EQ(Bytes(record.begin() + 12, record.begin() + 16), Bytes({2, 0, 0, 0}));
    EXPECT_EQ(Bytes(record.begin() + 22, record.begin() + 26), Bytes({0, 0, 0, 0x80}));
}

struct EncodingCase {
    const char* what;
    std::function<Property()> make;
    Bytes valueBytes; // after id, tag and count
    std::uint8_t tag;
    std::uint32_t count;
};

std::vector<EncodingCase> encodingCases()
{
    const std::uint64_t when = 0x01D9000000000001ull;
    Bytes uuidBytes = {0x6B, 0x87, 0x08, 0x38, 0x76, 0xC1, 0x48, 0x4E, 0xB7, 0xAE, 0x04, 0x04, 0x6E, 0x6C, 0xC7, 0x52};
    Bytes nested;
    put32(nested, 24);
    const Bytes empty = recordOf(PropertySet());
    nested.insert(nested.end(), empty.begin(), empty.end());
    Bytes uuidValue;
    put32(uuidValue, 16);
    uuidValue.insert(uuidValue.end(), uuidBytes.begin(), uuidBytes.end());

    return {
        {"int8", [] { return Property(kId, std::int8_t{-1}); }, {0xFF}, 0xC2, 1},
        {"uint8", [] { return Property(kId, std::uint8_t{200}); }, {0xC8}, 0xC3, 1},
        {"int16", [] { return Property(kId, std::int16_t{-2}); }, {0xFE, 0xFF}, 0xC4, 1},
        {"uint16", [] { return Property(kId, std::uint16_t{0xBEEF}); }, {0xEF, 0xBE}, 0xC5, 1},
        {"int32", [] { return Property(kId, std::int32_t{-3}); }, {0xFD, 0xFF, 0xFF, 0xFF}, 0xC6, 1},
        {"uint32", [] { return Property(kId, std::uint32_t{0x01020304}); }, {4, 3, 2, 1}, 0xC7, 1},
        {"int64", [] { return Property(kId, std::int64_t{-4}); }, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xC8, 1},
        {"uint64", [] { return Property(kId, std::uint64_t{0x0102030405060708ull}); }, {8, 7, 6, 5, 4, 3, 2, 1}, 0xC9, 1},
        {"binary", [] { const std::uint8_t b[3] = {1, 2, 3}; return Property(kId, b, 3); }, {3, 0, 0, 0, 1, 2, 3}, 0xCA, 1},
        {"string", [] { return Property(kId, std::string("ab")); }, {2, 0, 0, 0, 'a', 'b'}, 0xCB, 1},
        {"empty string", [] { return Property(kId, std::string()); }, {0, 0, 0, 0}, 0xCB, 1},
        {"bool", [] { return Property(kId, true); }, {1}, 0xCC, 1},
        {"date-time", [when] { return Property(kId, &when); }, {1, 0, 0, 0, 0, 0, 0xD9, 0x01}, 0xCD, 1},
        {"ucs2", [] { return Property(kId, std::u16string(u"\u00E9")); }, {2, 0, 0, 0, 0xC3, 0xA9}, 0xCE, 1},
        {"uuid", [] { return Property(kId, kUuid); }, uuidValue, 0xD1, 1},
        {"nested set", [] { return Property(kId, PropertySet()); }, nested, 0xCF, 1},
        {"no values", [] { return Property(kId, PropertyCount<std::uint32_t>{0}); }, {}, 0xC7, 0},
        {"two uint16", [] { Property p(kId, PropertyCount<std::uint16_t>{2}); p.setUInt16(1, 0); p.setUInt16(2, 1); return p; },
         {1, 0, 2, 0}, 0xC5, 2},
        {"two empty strings", [] { return Property(kId, PropertyCount<std::string>{2}); }, {0, 0, 0, 0, 0, 0, 0, 0}, 0xCB, 2},
        {"stream offset", [] { return Property(kId, PropertyTag::kStreamOffset, 2); }, {}, 0xD0, 2},
    };
}

TEST(PropertyEncodingTest, EveryTagByteForByte)
{
    for (const EncodingCase& c : encodingCases()) {
        const Property property = c.make();
        EXPECT_EQ(property.getTag(), c.tag) << c.what;
        Bytes expected = {0x44, 0x33, 0x22, 0x11, c.tag};
        put32(expected, c.count);
        expected.insert(expected.end(), c.valueBytes.begin(), c.valueBytes.end());
        EXPECT_EQ(encodingOf(property), expected) << c.what;
    }
}

TEST(PropertyEncodingTest, EveryTagSurvivesARecord)
{
    for (const EncodingCase& c : encodingCases()) {
        if (c.tag == PropertyTag::kStreamOffset)
            continue; // no value encoding: its reader reports each slot
        PropertySet set;
        set.insert(c.make());
        const ReadOutcome back = readRecord(recordOf(set));
        EXPECT_EQ(back.result, 0) << c.what;
        EXPECT_EQ(back.damage(), 0) << c.what;
        EXPECT_TRUE(back.set == set) << c.what;
    }
}

TEST(PropertyValueTest, GettersGiveBackTheValues)
{
    EXPECT_EQ(Property(kId, std::int8_t{-1}).getInt64(), -1); // sign-extended
    EXPECT_EQ(Property(kId, std::int8_t{-1}).getUInt8(), 0xFF);
    EXPECT_EQ(Property(kId, std::int16_t{-300}).getInt16(), -300);
    EXPECT_EQ(Property(kId, std::int32_t{-70000}).getInt64(), -70000);
    EXPECT_EQ(Property(kId, std::uint32_t{0xFFFFFFFF}).getUInt64(), 0xFFFFFFFFull); // zero-extended
    EXPECT_EQ(Property(kId, std::string("text")).getString(), "text");
    EXPECT_EQ(Property(kId, std::string("text")).getUInt64(), 4u);
    EXPECT_EQ(Property(kId, std::u16string(u"Gr\u00FC\u00DF")).getUcs2String(), u"Gr\u00FC\u00DF");
    EXPECT_EQ(Property(kId, PropertyCount<std::u16string>{1}).getUcs2String(), u"");
    EXPECT_TRUE(uuidEqual(Property(kId, kUuid).getUuid(), kUuid));
    const std::uint64_t when = 1234567;
    EXPECT_EQ(Property(kId, &when).getDateTime(), 1234567u);

    const std::uint8_t data[5] = {9, 8, 7, 6, 5};
    const Property binary(kId, data, 5);
    std::uint8_t got[5] = {};
    binary.getBinary(got, 0);
    EXPECT_EQ(std::memcmp(got, data, 5), 0);
    EXPECT_EQ(Property(kId, data, 0).getBufferData(), nullptr);
}

TEST(PropertyValueTest, BoolKeepsItsScalarButWritesOneByte)
{
    Property flag(kId, PropertyCount<bool>{1});
    flag.setBool(0x107); // the low byte: 7
    EXPECT_EQ(flag.getUInt64(), 7u);
    EXPECT_TRUE(flag.getBool());
    Bytes expected = {0x44, 0x33, 0x22, 0x11, 0xCC, 1, 0, 0, 0, 1};
    EXPECT_EQ(encodingOf(flag), expected);

    PropertySet set;
    set.insert(flag);
    EXPECT_EQ(readRecord(recordOf(set)).set[kId].getUInt64(), 1u);

    // A record byte 2 reads as true and is reported.
    const Bytes body = {0x44, 0x33, 0x22, 0x11, 0xCC, 1, 0, 0, 0, 2};
    const ReadOutcome damaged = readRecord(Frame(body).bytes());
    EXPECT_EQ(damaged.formatErrors, 1);
    EXPECT_TRUE(damaged.set[kId].getBool());
}

TEST(PropertyValueTest, EmptyStringReadsBackWithoutABuffer)
{
    PropertySet set;
    set.insert(Property(kId, std::string()));
    const PropertySet back = readRecord(recordOf(set)).set;
    ASSERT_TRUE(back.contains(kId));
    EXPECT_EQ(back[kId].getCount(), 1u);
    EXPECT_EQ(back[kId].getBufferData(), nullptr);
    EXPECT_EQ(back[kId].getString(), "");
}

TEST(PropertyValueTest, CopiesOwnTheirBuffersAndCountsResize)
{
    Property original(kId, PropertyCount<std::string>{2});
    original.setString("first", 0);
    original.setString("second", 1);
    Property copy(original);
    copy.setString("changed", 0);
    EXPECT_EQ(original.getString(0), "first");
    EXPECT_FALSE(copy == original);

    Property assigned(1, std::uint8_t{1});
    assigned = original;
    EXPECT_TRUE(assigned == original);
    assigned = assigned; // self-assignment keeps the contents
    EXPECT_EQ(assigned.getString(1), "second");

    copy.setCount(1);
    EXPECT_EQ(copy.getCount(), 1u);
    copy.setCount(3);
    EXPECT_EQ(copy.getString(0), "changed");
    EXPECT_EQ(copy.getBufferData(1), nullptr);
    EXPECT_EQ(copy.getUInt64(2), 0u);

    // Equality looks at id, tag, count and every slot.
    EXPECT_FALSE(Property(1, std::uint32_t{5}) == Property(2, std::uint32_t{5}));
    EXPECT_FALSE(Property(1, std::uint32_t{5}) == Property(1, std::int32_t{5}));
    EXPECT_FALSE(Property(1, std::string("a")) == Property(1, std::string("b")));
    EXPECT_TRUE(Property(1, std::string("a")) == Property(1, std::string("a")));
}

TEST(PropertyValueTest, NestedSetsRoundTrip)
{
    PropertySet inner;
    inner.insert(Property(1, std::string("inner")));
    PropertySet middle;
    middle.insert(Property(2, inner));
    middle.insert(Property(3, std::uint16_t{7}));
    const Property outer(4, middle);
    const PropertySet back = outer.getPropertySet();
    EXPECT_TRUE(back == middle);
    EXPECT_EQ(back[2].getPropertySet()[1].getString(), "inner");

    // A count-made slot holds no bytes and yields an empty set.
    EXPECT_TRUE(Property(5, PropertyCount<PropertySet>{1}).getPropertySet().empty());
}

// --- Set operations ----------------------------------------------------------

TEST(PropertySetTest, InsertKeepsSetReplacesMergeAndSubset)
{
    PropertySet set;
    set.insert(Property(1, std::uint32_t{10}));
    set.insert(Property(1, std::uint32_t{11}));
    EXPECT_EQ(set[1].getUInt32(), 10u);

    set.set(Property(1, std::string("now text")));
    EXPECT_EQ(set[1].getTag(), PropertyTag::kString);
    EXPECT_EQ(set[1].getString(), "now text");
    set.set(Property(2, std::uint8_t{2}));
    set.replace(Property(2, std::uint8_t{3}));
    EXPECT_EQ(set[2].getUInt8(), 3);
    set.replace(Property(9, std::uint8_t{9})); // absent: added
    EXPECT_TRUE(set.contains(9));
    set.erase(9);
    set.erase(12345); // absent: nothing
    EXPECT_FALSE(set.contains(9));
    EXPECT_EQ(set.size(), 2u);

    PropertySet other;
    other.insert(Property(2, std::uint8_t{99}));
    other.insert(Property(3, std::uint8_t{33}));
    const PropertySet merged = PropertySet::merge(set, other);
    EXPECT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[2].getUInt8(), 3); // the first set wins
    EXPECT_EQ(merged[3].getUInt8(), 33);

    const std::uint32_t ids[] = {3, 3, 7, 1};
    const PropertySet part = merged.subset(ids, 4);
    EXPECT_EQ(part.size(), 2u);
    EXPECT_TRUE(part.contains(1) && part.contains(3));

    PropertySet copy;
    copy.insert(Property(50, std::uint8_t{0}));
    copy = merged;
    EXPECT_TRUE(copy == merged);
    EXPECT_FALSE(copy != merged);
    copy.erase(1);
    EXPECT_TRUE(copy != merged);
}

class RecordingAbortServer : public Tovra::Core::AbortServer {
public:
    bool abortGeneralException(const Tovra::Core::GeneralException& e, bool) override
    {
        if (const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e))
            expression = failure->getExpression();
        return false;
    }
    std::ostream& getOutputStream() override { return out; }
    std::string expression;
    std::ostringstream out;
};

TEST(PropertySetTest, MissingIdFailsTheAssertion)
{
    RecordingAbortServer server;
    Tovra::Core::AbortServer* previous = Tovra::Core::setAbortServer(&server);
    PropertySet set;
    set.insert(Property(1, std::uint8_t{1}));
    EXPECT_THROW((void)set[2], Tovra::Core::XAssert);
    Tovra::Core::setAbortServer(previous);
    EXPECT_EQ(server.expression, "i != properties_.end()");
}

// --- Reading -----------------------------------------------------------------

TEST(PropertySetReadTest, DuplicateIdsKeepTheFirst)
{
    Bytes body = {1, 0, 0, 0, 0xC3, 1, 0, 0, 0, 0xAA, 1, 0, 0, 0, 0xC3, 1, 0, 0, 0, 0xBB};
    const ReadOutcome got = readRecord(Frame(body).bytes());
    EXPECT_EQ(got.set.size(), 1u);
    EXPECT_EQ(got.set[1].getUInt8(), 0xAA);
    EXPECT_EQ(got.damage(), 0);
}

TEST(PropertySetReadTest, ReadingReplacesTheContentsAndStopsAfterTheRecord)
{
    PropertySet source;
    source.insert(Property(7, std::string("seven")));
    Bytes bytes = recordOf(source);
    bytes.push_back(0xEE);
    BinaryStreamMemory stream(static_cast<const void*>(bytes.data()), bytes.size());
    RecordingDeserialiser in(stream);
    PropertySet set;
    set.insert(Property(99, std::uint8_t{1}));
    EXPECT_EQ(set.read(stream, in, false), 0);
    EXPECT_TRUE(set == source);
    EXPECT_EQ(stream.getPosition(), static_cast<std::int64_t>(bytes.size() - 1));
}

TEST(PropertySetReadTest, FrameFaultsCallTheFormatHook)
{
    const Bytes body = {1, 0, 0, 0, 0xC3, 1, 0, 0, 0, 0x42};
    struct Case {
        const char* what;
        std::function<void(Frame&)> spoil;
        int formatErrors;
    };
    const Case cases[] = {
        {"sound", [](Frame&) {}, 0},
        {"trailing version differs", [](Frame& f) { f.tailVersion = 256; }, 1},
        {"both versions newer", [](Frame& f) { f.headVersion = 258; f.tailVersion = 258; }, 1},
        {"head magic", [](Frame& f) { f.headMagic = "RPVT"; }, 1},
        {"trailer magic", [](Frame& f) { f.tailMagic = "TVPR"; }, 1},
        {"trailing size", [](Frame& f) { f.tailSize = 11; }, 1},
        {"no-type tag", [](Frame& f) { f.body = {1, 0, 0, 0, 0xC1, 0, 0, 0, 0}; f.headSize = f.tailSize = 9; }, 1},
    };
    for (const Case& c : cases) {
        Frame frame(body);
        c.spoil(frame);
        const ReadOutcome got = readRecord(frame.bytes());
        EXPECT_EQ(got.result, 0) << c.what;
        EXPECT_EQ(got.formatErrors, c.formatErrors) << c.what;
        EXPECT_EQ(got.shortReads, 0) << c.what;
        EXPECT_EQ(strictRead(frame.bytes()).has_value(), c.formatErrors != 0) << c.what;
    }
}

TEST(PropertySetReadTest, LenientModeReportsMissingRecordsWithoutHooks)
{
    const Bytes record = recordOf(PropertySet());
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
        std::int64_t position;
    };
    Bytes newer = record;
    newer[4] = 2; // version 258
    Bytes reversed = record;
    std::memcpy(reversed.data(), "RPVT", 4);
    const Case cases[] = {
        {"23 bytes", Bytes(record.begin(), record.begin() + 23), 2, 0},
        {"newer version", newer, 1, 8},
        {"wrong magic", reversed, 2, 4},
        {"sound", record, 0, 24},
    };
    for (const Case& c : cases) {
        BinaryStreamMemory stream(static_cast<const void*>(c.bytes.data()), c.bytes.size());
        RecordingDeserialiser in(stream);
        PropertySet set;
        set.insert(Property(1, std::uint8_t{1}));
        EXPECT_EQ(set.read(stream, in, true), c.result) << c.what;
        EXPECT_TRUE(set.empty()) << c.what;
        EXPECT_EQ(stream.getPosition(), c.position) << c.what;
        EXPECT_EQ(in.formatErrors + in.shortReads, 0) << c.what;
    }
}

TEST(PropertySetReadTest, BodySizeThatPadsToZeroReadsNoBody)
{
    Bytes bytes;
    putText(bytes, "TVPR");
    put32(bytes, 257);
    put32(bytes, 0xFFFFFFFD);
    put32(bytes, 0xFFFFFFFD);
    put32(bytes, 257);
    putText(bytes, "RPVT");
    const ReadOutcome got = readRecord(bytes);
    EXPECT_EQ(got.result, 0);
    EXPECT_TRUE(got.set.empty());
    EXPECT_EQ(got.damage(), 0);
}

// Damaged images and peer messages: every one gives the damage report, and
// none makes the reader allocate what the record claims.
TEST(PropertySetReadTest, DamagedRecordsGiveTheDamageReport)
{
    struct Case {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    {
        Frame f(Bytes{1, 0, 0, 0, 0xC3, 1, 0, 0, 0, 0x42});
        f.headSize = 0xFFFFFFF0; // body far longer than the data
        cases.push_back({"body size", f.bytes()});
    }
    {
        Bytes body = {1, 0, 0, 0, 0xC9};
        put32(body, 0xFFFFFFFF); // four billion uint64 slots
        put64(body, 1);
        cases.push_back({"slot count", Frame(body).bytes()});
    }
    {
        Bytes body = {1, 0, 0, 0, 0xD0};
        put32(body, 0xFFFFFFFF); // slots without an encoding
        cases.push_back({"count of a tag without encoding", Frame(body).bytes()});
    }
    {
        Bytes body = {1, 0, 0, 0, 0xCB, 1, 0, 0, 0};
        put32(body, 0xFFFFFFF0); // a string of almost 4 GiB
        putText(body, "abc");
        cases.push_back({"string length", Frame(body).bytes()});
    }
    {
        Bytes body = {1, 0, 0, 0, 0xCA, 2, 0, 0, 0};
        put32(body, 2);
        putBytes(body, {7, 7});
        put32(body, 3); // one byte more than the body holds
        putBytes(body, {7, 7});
        cases.push_back({"second buffer length", Frame(body).bytes()});
    }

    for (const Case& c : cases) {
        EXPECT_GE(readRecord(c.bytes).damage(), 1) << c.what;
        // Found from the claimed size before any read or allocation of it.
        const std::optional<DamageReport> report = strictRead(c.bytes);
        ASSERT_TRUE(report.has_value()) << c.what;
        EXPECT_FALSE(report->shortRead) << c.what;
    }
}

TEST(PropertySetReadTest, NestedDamageYieldsWhatCouldBeRead)
{
    PropertySet inner;
    inner.insert(Property(1, std::string("x")));
    Bytes nested = recordOf(inner);
    nested[8] = 0xF0; // nested body size far beyond its bytes
    nested[9] = 0xFF;
    const Property holder(2, static_cast<const void*>(nested.data()), static_cast<std::uint32_t>(nested.size()));
    PropertySet got;
    EXPECT_NO_THROW(got = holder.getPropertySet());
    EXPECT_TRUE(got.contains(1));
}

TEST(PropertySetReadTest, EveryTruncationIsReported)
{
    PropertySet set;
    set.insert(Property(1, std::string("some text")));
    set.insert(Property(2, std::uint64_t{5}));
    set.insert(Property(3, kUuid));
    const Bytes record = recordOf(set);
    for (std::size_t length = 0; length < record.size(); ++length) {
        const Bytes cut(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(strictRead(cut).has_value()) << "length " << length;
        EXPECT_GE(readRecord(cut).damage(), 1) << "length " << length;
    }
}

// --- Reading backwards -------------------------------------------------------

TEST(PropertySetBackwardsTest, WalksRecordsFromTheLast)
{
    PropertySet first;
    first.insert(Property(1, std::string("first")));
    PropertySet second;
    second.insert(Property(2, std::uint32_t{2}));
    second.insert(Property(3, std::u16string(u"second")));

    BinaryStreamMemory stream;
    BinaryStreamSerialiserSimple out(stream);
    first.write(out);
    const std::int64_t secondStart = stream.getPosition();
    second.write(out);

    RecordingDeserialiser in(stream);
    PropertySet got;
    EXPECT_EQ(got.readBackwards(stream, in, false), 0);
    EXPECT_TRUE(got == second);
    EXPECT_EQ(stream.getPosition(), secondStart);
    EXPECT_EQ(got.readBackwards(stream, in, true), 0);
    EXPECT_TRUE(got == first);
    EXPECT_EQ(stream.getPosition(), 0);
    EXPECT_EQ(in.formatErrors + in.shortReads, 0);
}

TEST(PropertySetBackwardsTest, RecordThatCannotFitBeforeThePosition)
{
    PropertySet set;
    set.insert(Property(1, std::string("payload")));
    const Bytes record = recordOf(set);

    // The trailer claims a body larger than the bytes before it.
    Bytes oversized = record;
    const std::size_t tailSize = oversized.size() - 12;
    oversized[tailSize + 2] = 0x10;
    // The position stands too near the start for any record.
    struct Case {
        const char* what;
        Bytes bytes;
        std::int64_t position;
    };
    const Case cases[] = {
        {"body size beyond the start", oversized, static_cast<std::int64_t>(oversized.size())},
        {"position below a frame", record, 20},
        {"position zero", record, 0},
    };
    for (const Case& c : cases) {
        BinaryStreamMemory stream(static_cast<const void*>(c.bytes.data()), c.bytes.size());
        {
            RecordingDeserialiser in(stream);
            PropertySet got;
            stream.setPosition(c.position);
            EXPECT_EQ(got.readBackwards(stream, in, true), 2) << c.what;
            EXPECT_TRUE(got.empty());
        }
        {
            RecordingDeserialiser in(stream);
            PropertySet got;
            stream.setPosition(c.position);
            EXPECT_EQ(got.readBackwards(stream, in, false), 0) << c.what;
            EXPECT_GE(in.formatErrors, 1) << c.what;
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(stream.getPosition(), 0) << c.what; // a walk back ends here
        }
        {
            ThrowingDeserialiser strict(stream);
            PropertySet got;
            stream.setPosition(c.position);
            EXPECT_THROW(got.readBackwards(stream, strict, false), DamageReport) << c.what;
        }
    }

    // Lenient mode on a stream shorter than a frame.
    const Bytes tiny(10, 0);
    BinaryStreamMemory stream(static_cast<const void*>(tiny.data()), tiny.size());
    stream.seekFromEnd(0);
    RecordingDeserialiser in(stream);
    PropertySet got;
    EXPECT_EQ(got.readBackwards(stream, in, true), 2);
}

TEST(PropertySetBackwardsTest, NewerVersionAndWrongTrailerInLenientMode)
{
    Bytes record = recordOf(PropertySet());
    Bytes newer = record;
    newer[16] = 2; // trailing version 258
    Bytes wrong = record;
    std::memcpy(wrong.data() + 20, "TVPR", 4);
    for (const auto& [bytes, expected] : {std::pair{newer, 1}, std::pair{wrong, 2}}) {
        BinaryStreamMemory stream(static_cast<const void*>(bytes.data()), bytes.size());
        stream.seekFromEnd(0);
        RecordingDeserialiser in(stream);
        PropertySet got;
        EXPECT_EQ(got.readBackwards(stream, in, true), expected);
        EXPECT_EQ(in.formatErrors + in.shortReads, 0);
    }
}

TEST(PropertySetWriteTest, ShortWritesReachTheCallersHook)
{
    PropertySet set;
    set.insert(Property(1, std::string("does not fit")));
    std::uint8_t buffer[30] = {};
    BinaryStreamMemory stream(static_cast<void*>(buffer), sizeof buffer);
    RecordingSerialiser out(stream);
    set.write(out);
    EXPECT_GE(out.shortWrites, 1);
    EXPECT_EQ(std::memcmp(buffer, "TVPR", 4), 0);
}

} // namespace
