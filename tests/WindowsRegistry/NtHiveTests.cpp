// The NT hive engine against hives it makes itself and hives grown by hivex,
// read back through hivexregedit, hivexget, hivexsh and reged.
#include "TestSupport/HiveExport.h"
#include "TestSupport/HiveFixture.h"

#include "WindowsRegistry/NtRegistryCellServer.h"
#include "WindowsRegistry/NtRegistryHive.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

std::u16string narrowTo16(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

class NtHiveTest : public ::testing::Test {
protected:
    std::shared_ptr<HostFileStream> stream;

    void makeFile(const Bytes& bytes = minimalHive()) { writeBytes(path(), bytes); }
    std::string path() const { return dir.file("hive"); }
    NtRegistryHiveRef open(bool readOnly = false)
    {
        stream = std::make_shared<HostFileStream>(path(), readOnly);
        return NtRegistryHive::make(stream, u"hive", readOnly, true);
    }
    Export engineExport()
    {
        NtRegistryHiveRef hive = open(true);
        Export out;
        walkKey(*hive->getRootKey(), "", out);
        return out;
    }
    Export hivexExport() { return parseExport(run("hivexregedit --export '" + path() + "' '\\'")); }
    void skipWithoutTools()
    {
        if (!haveTool("hivexregedit") || !haveTool("hivexget") || !haveTool("hivexsh") || !haveTool("reged"))
            GTEST_SKIP() << "hivexregedit, hivexget, hivexsh or reged (libhivex-bin, libwin-hivex-perl, chntpw) missing";
    }
    void merge(const std::string& reg)
    {
        mergeRegistryText(path(), dir.file("merge.reg"), reg);
    }
    std::uint32_t listTypeOf(const RegistryKeyRef& key)
    {
        auto nt = std::dynamic_pointer_cast<NtRegistryKey>(key);
        const Bytes bytes = readBytes(path());
        const std::uint32_t id = nt->getKeyNode()->getSubkeyListId();
        return Tovra::Core::loadLittleEndian16(bytes.data() + 4096 + id + 4);
    }

    TempDir dir;
};

const char* const kSystemReg = "[HKEY_LOCAL_MACHINE\\X\\Select]\n\"Current\"=dword:00000001\n\"Default\"=dword:00000001\n\n"
                               "[HKEY_LOCAL_MACHINE\\X\\MountedDevices]\n"
                               "\"\\\\DosDevices\\\\C:\"=hex:12,34,56,78,00,00,10,00,00,00,00,00\n"
                               "\"\\\\??\\\\Volume{0a0b0c0d-0000-0000-0000-100000000000}\"=hex:44,4d,49,4f,3a,49,44,3a,"
                               "01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10\n\n"
                               "[HKEY_LOCAL_MACHINE\\X\\ControlSet001]\n\n"
                               "[HKEY_LOCAL_MACHINE\\X\\ControlSet001\\Services]\n\n"
                               "[HKEY_LOCAL_MACHINE\\X\\ControlSet001\\Services\\disk]\n\"Start\"=dword:00000000\n"
                               "\"ImagePath\"=hex(2):53,00,79,00,73,00,00,00\n\n";

const char* const kBcdReg = "[HKEY_LOCAL_MACHINE\\X\\Description]\n\"KeyName\"=\"BCD00000000\"\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects]\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}]\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Description]\n"
                            "\"Type\"=dword:10100002\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements]\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\11000001]\n"
                            "\"Element\"=hex:00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,05,00,00,00\n\n"
                            "[HKEY_LOCAL_MACHINE\\X\\Objects\\{9dea862c-5cdd-4e70-acc1-f32b344d4795}\\Elements\\12000002]\n"
                            "\"Element\"=\"\\\\Windows\\\\system32\\\\winload.exe\"\n\n";

TEST_F(NtHiveTest, ReadsHivesThatHivexGrew)
{
    skipWithoutTools();
    for (const char* reg : {kSystemReg, kBcdReg}) {
        makeFile();
        merge(reg);
        const Export expected = hivexExport();
        EXPECT_GT(expected.size(), 3u);
        EXPECT_EQ(engineExport(), expected);
    }
}

// Every value type, lists split into ri, big data, renames, deletions and
// shared security records, in a version 1.5 and a version 1.3 hive.
TEST_F(NtHiveTest, WritesWhatHivexAndRegedReadBack)
{
    skipWithoutTools();
    for (std::uint32_t minor : {5u, 3u}) {
        makeFile(minimalHive(minor));
        {
            NtRegistryHiveRef hive = open();
            RegistryKeyRef root = hive->getRootKey();
            RegistryKeyRef types = root->createChildKey(u"Types", nullptr, 0, u"Cls", nullptr);
            RegistryValue values[] = {RegistryValue::makeUcs2String(u"text"),
                                      RegistryValue::makeUcs2String(u"%SystemRoot%", RDT_EXPAND_SZ),
                                      RegistryValue::makeBinary("\x01\x02\x03", 3),
                                      RegistryValue::makeDword(0x12345678),
                                      RegistryValue::makeDword(0x12345678, RDT_DWORD_BIG_ENDIAN),
                                      RegistryValue::makeUcs2String(u"\\Link", RDT_LINK),
                                      RegistryValue::makeMultiUcs2String({u"a", u"bc"}),
                                      RegistryValue::makeQword(0x1122334455667788ull),
                                      RegistryValue::makeBinary("", 0, RDT_NONE),
                                      RegistryValue::makeBinary("\x09", 1, 0x20)};
            for (std::size_t i = 0; i < std::size(values); ++i)
                types->setValue(u"v" + std::u16string(1, static_cast<char16_t>(u'0' + i)), values[i]);
            std::string big(20000, '\0');
            for (std::size_t i = 0; i < big.size(); ++i)
                big[i] = static_cast<char>(i * 7);
            RegistryValue bigValue = RegistryValue::makeBinary(big.data(), big.size());
            types->setValue(u"Big", bigValue);
            RegistryValue replaced = RegistryValue::makeDword(7);
            types->setValue(u"V0", replaced);
            types->renameValue(u"v1", u"RenamedToALongerName");
            types->deleteValue(u"v2");

            RegistryKeyRef many = root->createChildKey(u"Many", nullptr, 0, std::nullopt, nullptr);
            for (int i = 0; i < 2000; ++i)
                many->createChildKey(u"Key" + std::u16string(1, u'A' + i % 26) + narrowTo16(std::to_string(i)),
                                     nullptr, 0, std::nullopt, nullptr);
            many->deleteChildKey(u"KeyA0");
            RegistryKeyRef manyValues = root->createChildKey(u"Values", nullptr, 0, std::nullopt, nullptr);
            for (int i = 0; i < 2000; ++i) {
                RegistryValue v = RegistryValue::makeDword(static_cast<std::uint32_t>(i));
                manyValues->setValue(u"n" + narrowTo16(std::to_string(i)), v);
            }
            const Bytes sd = minimalDescriptor(9);
            RegistryKeyRef s1 = root->createChildKey(u"Secure1", sd.data(), 20, std::nullopt, nullptr);
            RegistryKeyRef s2 = root->createChildKey(u"Secure2", sd.data(), 20, std::nullopt, nullptr);
            EXPECT_EQ(std::dynamic_pointer_cast<NtRegistryKey>(s1)->getKeyNode()->getSecurityId(),
                      std::dynamic_pointer_cast<NtRegistryKey>(s2)->getKeyNode()->getSecurityId());
            RegistryKeyRef renamed = root->createChildKey(u"OldName", nullptr, 0, std::nullopt, nullptr);
            renamed->createChildKey(u"Child", nullptr, 0, std::nullopt, nullptr);
            renamed->setKeyName(u"ANewAndMuchLongerNameThatMovesTheRecordElsewhereInTheBin");
            root->createChildKey(u"Gone", nullptr, 0, std::nullopt, nullptr);
            root->deleteChildKey(u"gone");
            hive->flush();
            EXPECT_EQ(listTypeOf(many), 0x6972u) << "a list of 2000 keys is split into an ri";
        }
        const Export mine = engineExport();
        EXPECT_EQ(mine, hivexExport()) << "minor version " << minor;
        EXPECT_EQ(mine.count("\\Many"), 1u);
        EXPECT_EQ(mine.count("\\Many\\KeyX1999"), 1u);
        EXPECT_EQ(mine.count("\\ANewAndMuchLongerNameThatMovesTheRecordElsewhereInTheBin\\Child"), 1u);
        EXPECT_EQ(mine.at("\\Values").size(), 2000u);
        EXPECT_EQ(run("hivexget '" + path() + "' '\\Types' V0"), "7\n");
        EXPECT_EQ(run("hivexget '" + path() + "' '\\Types' v0"), "7\n") << "names match without regard to case";
        const std::string header = run("hivexsh -d '" + path() + "' </dev/null 2>&1");
        std::uint32_t primary = 0;
        std::uint32_t secondary = 0;
        ASSERT_EQ(std::sscanf(header.c_str() + header.find("sequence nos"), "sequence nos %u %u", &primary, &secondary), 2);
        EXPECT_EQ(primary, secondary);
        unsigned stored = 0;
        unsigned calculated = 1;
        ASSERT_EQ(std::sscanf(header.c_str() + header.find("checksum"), "checksum %x (calculated %x)", &stored, &calculated), 2);
        EXPECT_EQ(stored, calculated);
        run("reged -x '" + path() + "' 'HKEY_LOCAL_MACHINE\\X' '\\' '" + dir.file("out.reg") + "' </dev/null >/dev/null 2>&1 || true");
        const std::string reged = TestSupport::fileContent(dir.file("out.reg"));
        EXPECT_NE(reged.find("[HKEY_LOCAL_MACHINE\\X\\Many\\KeyX1999]"), std::string::npos);
        EXPECT_NE(reged.find("\"V0\"=dword:00000007"), std::string::npos);
        EXPECT_NE(reged.find("\"RenamedToALongerName\"="), std::string::npos);
    }
}

TEST_F(NtHiveTest, AHiveEmptiedAgainStopsGrowing)
{
    makeFile();
    std::vector<off_t> sizes;
    NtRegistryHiveRef hive = open();
    for (int round = 0; round < 100; ++round) {
        RegistryKeyRef root = hive->getRootKey();
        RegistryKeyRef key = root->createChildKey(u"Round", nullptr, 0, u"Class", nullptr);
        for (int i = 0; i < 30; ++i) {
            RegistryKeyRef child = key->createChildKey(u"C" + narrowTo16(std::to_string(i)), nullptr, 0, std::nullopt, nullptr);
            std::string data(100 + 997 * i, 'x');
            RegistryValue value = RegistryValue::makeBinary(data.data(), data.size());
            child->setValue(u"data", value);
        }
        for (int i = 0; i < 30; ++i)
            key->deleteChildKey(u"C" + narrowTo16(std::to_string(i)));
        root->deleteChildKey(u"Round");
        hive->flush();
        struct stat st{};
        ::stat(path().c_str(), &st);
        sizes.push_back(st.st_size);
    }
    EXPECT_EQ(sizes[10], sizes.back());
}

TEST_F(NtHiveTest, AFailedWriteOfAFlushLeavesTheOldOrAnUnfinishedHive)
{
    if (!haveTool("hivexregedit"))
        GTEST_SKIP() << "hivexregedit (libwin-hivex-perl) missing";
    makeFile();
    {
        NtRegistryHiveRef hive = open();
        for (const char16_t* name : {u"A", u"B"}) {
            RegistryKeyRef key = hive->getRootKey()->createChildKey(name, nullptr, 0, std::nullopt, nullptr);
            std::string data(3000, 'a');
            RegistryValue value = RegistryValue::makeBinary(data.data(), data.size());
            key->setValue(u"v", value);
        }
        hive->flush();
    }
    const Bytes original = readBytes(path());
    bool completed = false;
    for (int failAt = 1; !completed && failAt < 20; ++failAt) {
        writeBytes(path(), original);
        NtRegistryHiveRef hive = open();
        for (const char16_t* name : {u"A", u"B"}) {
            std::string data(3000, 'b');
            RegistryValue value = RegistryValue::makeBinary(data.data(), data.size());
            hive->getRootKey()->getChildKey(name, false)->setValue(u"v", value);
        }
        for (int i = 0; i < 200; ++i)
            hive->getRootKey()->createChildKey(u"New" + narrowTo16(std::to_string(i)), nullptr, 0, std::nullopt, nullptr);
        stream->failAt = stream->writes + failAt;
        try {
            hive->flush();
            completed = true;
        } catch (const Tovra::Core::XRuntime&) {
        }
        hive.reset();
        stream.reset();
        if (completed)
            break;
        const Bytes now = readBytes(path());
        if (now == original)
            continue;
        std::uint32_t primary = Tovra::Core::loadLittleEndian32(now.data() + 4);
        std::uint32_t secondary = Tovra::Core::loadLittleEndian32(now.data() + 8);
        EXPECT_NE(primary, secondary) << "write " << failAt;
        EXPECT_FALSE(NtRegistryHive::make(std::make_shared<HostFileStream>(path(), true), u"hive", true, false));
        // hivex opens it; before an old bin is written it still shows the old keys.
        std::string text;
        try {
            text = run("hivexregedit --export '" + path() + "' '\\' 2>/dev/null");
        } catch (const std::runtime_error&) {
            continue;
        }
        const Export seen = parseExport(text);
        EXPECT_EQ(seen.count("\\A"), 1u) << "write " << failAt;
        EXPECT_EQ(seen.count("\\B"), 1u) << "write " << failAt;
    }
    EXPECT_TRUE(completed);
}

// A security ring that does not close makes a child with its own descriptor fail half-way.
TEST_F(NtHiveTest, AChangeThatRaisedIsNeverWritten)
{
    Bytes bytes = minimalHive();
    // A second security record whose links never lead back to the root's.
    const std::uint32_t second = 32 + 88 + 48;
    std::uint8_t* bin = bytes.data() + 4096;
    Tovra::Core::storeLittleEndian32(bin + second, static_cast<std::uint32_t>(-48));
    std::memcpy(bin + second + 4, "sk", 2);
    Tovra::Core::storeLittleEndian32(bin + second + 8, second);
    Tovra::Core::storeLittleEndian32(bin + second + 12, second);
    Tovra::Core::storeLittleEndian32(bin + second + 20, 20);
    Tovra::Core::storeLittleEndian32(bin + 32 + 88 + 4 + 8, second);
    Tovra::Core::storeLittleEndian32(bin + second + 48, 4096 - second - 48);
    makeFile(bytes);
    NtRegistryHiveRef hive = open();
    const Bytes sd = minimalDescriptor(5);
    try {
        hive->getRootKey()->createChildKey(u"Half", sd.data(), 20, std::nullopt, nullptr);
        FAIL() << "an open ring must raise";
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryInternalError);
    }
    EXPECT_TRUE(hive->isFailed());
    EXPECT_THROW(hive->flush(), XRegistryError);
    hive.reset();
    EXPECT_EQ(readBytes(path()), bytes);
}

TEST_F(NtHiveTest, ReadersStayInsideTheirRecords)
{
    makeFile();
    NtRegistryHiveRef hive = open();
    RegistryKeyRef root = hive->getRootKey();
    std::uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    std::uint8_t full[32] = {};
    EXPECT_EQ(root->getSecurityDescriptor(small, 3), 20u);
    EXPECT_EQ(small[3], 0xEE);
    EXPECT_EQ(root->getSecurityDescriptor(full, sizeof full), 20u);
    EXPECT_EQ(Bytes(full, full + 20), minimalDescriptor());
    std::u16string name;
    RegistryValue value;
    EXPECT_FALSE(root->getChildKeyByIndex(0, true, name));
    EXPECT_FALSE(root->getValueByIndex(0, value, name));
    root->createChildKey(u"K", nullptr, 0, std::nullopt, nullptr);
    EXPECT_TRUE(root->getChildKeyByIndex(0, true, name));
    EXPECT_FALSE(root->getChildKeyByIndex(1, true, name));
    try {
        root->deleteChildKey(u"missing");
        FAIL();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryKeyDoesNotExist);
    }
    EXPECT_FALSE(hive->isFailed()) << "a refused change changes nothing";
}

struct Damage {
    const char* what;
    void (*apply)(Bytes&);
    const char* text;
};

void setU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    Tovra::Core::storeLittleEndian32(b.data() + at, v);
}

const Damage kDamage[] = {
    {"wrong checksum", [](Bytes& b) { b[0x1FC] ^= 1; }, "Registry file format not recognized"},
    {"truncated bin", [](Bytes& b) { b.resize(4096 + 2048); }, "Registry file format not recognized"},
    {"bin size past the file", [](Bytes& b) { setU32(b, 4096 + 8, 8192); }, "total <= pageCount"},
    {"cell size 0", [](Bytes& b) { setU32(b, 4096 + 32 + 88, 0); }, "size > 0"},
    {"cell size past its bin", [](Bytes& b) { setU32(b, 4096 + 32 + 88, static_cast<std::uint32_t>(-8192)); },
     "offsetInBin + size <= bin->getSize()"},
    {"looping list",
     [](Bytes& b) {
         // The root's subkey list: an ri naming itself.
         const std::uint32_t list = 32 + 88 + 48;
         setU32(b, 4096 + 32 + 4 + 28, list);
         setU32(b, 4096 + 32 + 4 + 20, 1);
         setU32(b, 4096 + list, static_cast<std::uint32_t>(-16));
         std::memcpy(b.data() + 4096 + list + 4, "ri", 2);
         Tovra::Core::storeLittleEndian16(b.data() + 4096 + list + 6, 1);
         setU32(b, 4096 + list + 8, list);
         setU32(b, 4096 + list + 16, 4096 - list - 16);
     },
     "leaf->getRecordType() != Nt::RI_TYPE_SIGNATURE"},
    {"subkey count past the list", [](Bytes& b) { setU32(b, 4096 + 32 + 4 + 20, 0xFFFFFFFF); },
     "r->subkeyCount == childKeyList->doGetEntryCount()"},
    {"value count without a list", [](Bytes& b) { setU32(b, 4096 + 32 + 4 + 36, 0xFFFFFFFF); },
     "r->valueCount == values.size()"},
    {"open security ring", [](Bytes& b) { setU32(b, 4096 + 32 + 88 + 4 + 8, 32); },
     "getRecordType() == Nt::SK_TYPE_SIGNATURE"},
};

TEST_F(NtHiveTest, RefusedAndDamagedHivesRaiseTheirErrors)
{
    for (const Damage& damage : kDamage) {
        Bytes bytes = minimalHive();
        damage.apply(bytes);
        if (bytes.size() >= 512)
            setChecksum(bytes);
        if (std::string(damage.what) == "wrong checksum")
            bytes[0x1FC] ^= 1;
        makeFile(bytes);
        try {
            NtRegistryHiveRef hive = open();
            Export out;
            walkKey(*hive->getRootKey(), "", out);
            const Bytes sd = minimalDescriptor(3);
            hive->getRootKey()->createChildKey(u"X", sd.data(), 20, std::nullopt, nullptr);
            ADD_FAILURE() << damage.what << " was not found";
        } catch (const Tovra::Core::XRuntime& error) {
            // A refused file is a plain runtime error; damage inside a hive the assertion.
            const auto* assertion = dynamic_cast<const XRegistryError*>(&error);
            if (std::string(damage.text) == "Registry file format not recognized")
                EXPECT_EQ(assertion, nullptr) << damage.what;
            else if (assertion == nullptr)
                ADD_FAILURE() << damage.what << " raised no registry assertion";
            else
                EXPECT_EQ(assertion->getKind(), kRegistryInternalError) << damage.what;
            auto* text = dynamic_cast<Tovra::Core::ErrorString*>(error.getError().get());
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->getText(), damage.text) << damage.what;
        }
    }
}

} // namespace
