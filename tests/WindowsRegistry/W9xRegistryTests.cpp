// 9x keys, hives and the registry object over hand-built SYSTEM.DAT and
// USER.DAT: round trips through a grown key-node area and moved records,
// damaged records, and the file attributes around a writable registry.
#include "TestSupport/HiveFixture.h"
#include "TestSupport/W9xFixture.h"

#include "../Platform/HostFileTestSupport.h"

#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"
#include "WindowsRegistry/W9xRegistry.h"
#include "WindowsRegistry/W9xRegistryFormat.h"
#include "WindowsRegistry/W9xRegistryHive.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

StringConverterRef cp1252()
{
    return Tovra::Utilities::makeStringConverter(1252);
}

std::vector<W9xKey> systemKeys()
{
    return {{"", -1, {}},
            {"System", 0, {}},
            {"CurrentControlSet", 1, {{1, "Name", "value"}, {4, "Flags", std::string("\x01\x00\x00\x00", 4)}}},
            {"Software", 0, {}},
            {"Empty", 3, {}}};
}

std::string mbcs(RegistryValue& value)
{
    return std::string(reinterpret_cast<const char*>(value.getData()), value.getSize());
}

class W9xHiveTest : public ::testing::Test {
protected:
    std::string path() const { return dir.file("SYSTEM.DAT"); }
    W9xRegistryHiveRef open(const W9xBytes& bytes, bool readOnly = false)
    {
        writeBytes(path(), bytes);
        return reopen(readOnly);
    }
    W9xRegistryHiveRef reopen(bool readOnly = false)
    {
        return W9xRegistryHiveRef(W9xRegistryHive::make(std::make_shared<HostFileStream>(path(), readOnly),
                                                        u"SYSTEM.DAT", readOnly, cp1252(), true));
    }
    TempDir dir;
};

TEST_F(W9xHiveTest, KeysAndValuesRoundTripThroughGrowthAndMovedRecords)
{
    // One free node and small blocks: new keys grow the key-node area, big values move records.
    auto hive = open(makeW9xFile(systemKeys(), 2, 1));
    const auto converter = cp1252();
    auto software = hive->getRootKey()->getChildKeyA("SOFTWARE", false);
    ASSERT_TRUE(software);
    bool existed = false;
    EXPECT_EQ(hive->getRootKey()->createChildKeyA("software", nullptr, 0, std::nullopt, &existed), software);
    EXPECT_TRUE(existed);
    for (int i = 0; i < 200; ++i) {
        auto key = software->createChildKeyA("Key" + std::to_string(i), nullptr, 0, std::nullopt, &existed);
        EXPECT_FALSE(existed);
        RegistryValue text = RegistryValue::makeMbcsString("text " + std::to_string(i), RDT_SZ, converter);
        key->setValueA("Text", text);
        RegistryValue blob = RegistryValue::makeBinary(std::string(3000 + i, char('a' + i % 26)).data(), 3000 + i);
        key->setValueA("Blob", blob);
    }
    auto control = hive->getRootKey()->getChildKeyA("System", false)->getChildKeyA("CurrentControlSet", false);
    RegistryValue big = RegistryValue::makeBinary(std::string(6000, 'z').data(), 6000);
    control->setValueA("Big", big); // no room in its block: the record moves
    RegistryValue name = RegistryValue::makeMbcsString("newer", RDT_SZ, converter);
    control->setValueA("name", name); // replaces "Name", goes last
    hive->flush();
    hive.reset();

    const W9xBytes file = readBytes(path());
    EXPECT_GT(get32(file, 8), get32(makeW9xFile(systemKeys(), 2, 1), 8)); // the blocks moved

    hive = reopen(true);
    software = hive->getRootKey()->getChildKeyA("Software", true);
    EXPECT_EQ(software->getChildKeyCount(), 201u);
    std::string first;
    ASSERT_TRUE(software->getChildKeyByIndexA(0, true, first));
    EXPECT_EQ(first, "Key199"); // the newest child is first in the file's chain
    for (int i = 0; i < 200; i += 37) {
        auto key = software->getChildKeyA("key" + std::to_string(i), true);
        ASSERT_TRUE(key) << i;
        RegistryValue value;
        ASSERT_TRUE(key->getValueA("TEXT", value));
        EXPECT_EQ(mbcs(value), "text " + std::to_string(i) + std::string(1, '\0'));
        ASSERT_TRUE(key->getValueA("Blob", value));
        EXPECT_EQ(mbcs(value), std::string(3000 + i, char('a' + i % 26)));
    }
    control = hive->getRootKey()->getChildKeyA("System", true)->getChildKeyA("CurrentControlSet", true);
    ASSERT_EQ(control->getValueCount(), 3u);
    RegistryValue value;
    std::string valueName;
    ASSERT_TRUE(control->getValueByIndexA(2, value, valueName));
    EXPECT_EQ(valueName, "name");
    EXPECT_EQ(mbcs(value), std::string("newer\0", 6));
    ASSERT_TRUE(control->getValueA("Flags", value));
    EXPECT_EQ(value.getDword(), 1u);
    ASSERT_TRUE(control->getValueA("Big", value));
    EXPECT_EQ(value.getSize(), 6000u);
    EXPECT_FALSE(control->getValueByIndexA(3, value, valueName));
    EXPECT_EQ(control->queryInfo().maxValueDataLength, 6000u);
}

TEST_F(W9xHiveTest, KeyAndValueRulesAndTheirErrors)
{
    auto hive = open(makeW9xFile(systemKeys()));
    auto root = hive->getRootKey();
    const auto converter = cp1252();
    EXPECT_EQ(kindOf([&] { root->deleteChildKeyA("Missing"); }), kRegistryKeyDoesNotExist);
    EXPECT_EQ(kindOf([&] { root->deleteChildKeyA("Software"); }), kRegistryKeyNotEmpty);
    EXPECT_TRUE(root->getChildKeyA("Software", false)->getChildKeyA("Empty", false));
    EXPECT_NO_THROW(root->createChildKeyA(std::string(255, 'n'), nullptr, 0, std::nullopt, nullptr));
    EXPECT_EQ(kindOf([&] { root->createChildKeyA(std::string(256, 'n'), nullptr, 0, std::nullopt, nullptr); }),
              kRegistryInternalError);
    // The 16-bit length fields: a larger value is refused, not cut.
    RegistryValue huge = RegistryValue::makeBinary(std::string(65536, 'h').data(), 65536);
    EXPECT_EQ(kindOf([&] { root->setValueA("Huge", huge); }), kRegistryInternalError);
    RegistryValue fits = RegistryValue::makeBinary(std::string(65535, 'h').data(), 65535);
    root->setValueA("Fits", fits);
    RegistryValue empty = RegistryValue::makeMbcsString("", RDT_SZ, converter);
    root->setValueA("Empty", empty);
    RegistryValue expand = RegistryValue::makeMbcsString(std::string("%x%\0", 4), RDT_EXPAND_SZ, converter);
    root->setValueA("Expand", expand);
    hive->flush();
    hive = reopen();
    root = hive->getRootKey();
    RegistryValue value;
    ASSERT_TRUE(root->getValueA("fits", value));
    EXPECT_EQ(value.getSize(), 65535u);
    ASSERT_TRUE(root->getValueA("Empty", value));
    EXPECT_EQ(mbcs(value), std::string(1, '\0'));
    ASSERT_TRUE(root->getValueA("Expand", value));
    EXPECT_EQ(value.getSize(), 4u);
    EXPECT_FALSE(root->getValueA("Huge", value));
    root->getChildKeyA("Software", false)->deleteChildKeyA("EMPTY");
    root->deleteChildKeyA("Software");
    EXPECT_FALSE(root->getChildKeyA("Software", false));
    root->deleteValueA("Missing"); // nothing to do, no error
    hive->flush();
    EXPECT_FALSE(reopen()->getRootKey()->getChildKeyA("Software", true));
}

TEST_F(W9xHiveTest, DamagedRecordsAreInternalErrors)
{
    const W9xBytes sound = makeW9xFile(systemKeys(), 64);
    const std::size_t block = get32(sound, 8);
    const std::size_t rootRecord = block + 32;
    const std::size_t systemRecord = rootRecord + get32(sound, rootRecord);
    const std::size_t controlRecord = systemRecord + get32(sound, systemRecord);
    struct Case {
        const char* what;
        std::function<void(W9xBytes&)> damage;
    };
    const Case cases[] = {
        {"record length 0", [&](W9xBytes& b) { put32(b, systemRecord, 0); }},
        {"record past its block", [&](W9xBytes& b) { put32(b, systemRecord, 0x10000); }},
        {"bytes used past the record", [&](W9xBytes& b) { put32(b, controlRecord + 8, 0x1000); }},
        {"value past bytes used", [&](W9xBytes& b) { put16(b, controlRecord + 20 + 17 + 10, 0xFFFF); }},
        {"name past the record", [&](W9xBytes& b) { put16(b, controlRecord + 12, 0xFFFF); }},
        {"child chain loops", [&](W9xBytes& b) { put32(b, 32 + 60 + 20, 60); }},
        {"child node outside the area", [&](W9xBytes& b) { put32(b, 32 + 32 + 16, 0x7FFFFFF0); }},
    };
    for (const Case& c : cases) {
        W9xBytes bad = sound;
        c.damage(bad);
        const auto kind = kindOf([&] {
            auto hive = open(bad, true);
            auto system = hive->getRootKey()->getChildKeyA("System", true);
            auto control = system ? system->getChildKeyA("CurrentControlSet", true) : nullptr;
            RegistryValue value;
            if (control)
                control->getValueA("Flags", value);
        });
        EXPECT_EQ(kind, kRegistryInternalError) << c.what;
    }
}

class W9xRegistryTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/Windows'").c_str()), 0);
        writeBytes(file("SYSTEM.DAT"), makeW9xFile(systemKeys()));
        writeBytes(file("USER.DAT"), makeW9xFile({{"", -1, {}}, {"Software", 0, {}}}));
        filesystem.reset(Tovra::Filesystem::Win32LfoFilesystem::make(u"T:\\"));
        ASSERT_TRUE(filesystem);
    }
    void TearDown() override
    {
        filesystem.reset();
        HostFolderTest::TearDown();
    }
    std::string file(const std::string& name) const { return dir_ + "/Windows/" + name; }
    Tovra::Filesystem::LfoDirectoryEntryRef entry(const char16_t* name)
    {
        return filesystem->findDirectoryEntry({u"Windows", name});
    }
    std::shared_ptr<W9xRegistry> make(bool readOnly, std::int32_t expected = 0)
    {
        std::int32_t code = -1;
        auto registry = W9xRegistry::make(*filesystem, {u"Windows"}, readOnly, code);
        EXPECT_EQ(code, expected);
        return registry;
    }
    std::shared_ptr<Tovra::Filesystem::LfoFilesystem> filesystem;
};

TEST_F(W9xRegistryTest, PathsStartInsideEachFile)
{
    EXPECT_TRUE(W9xRegistry::isRegistryPresent(*filesystem, {u"Windows"}));
    auto registry = make(false);
    ASSERT_TRUE(registry);
    // Names are converted in the process ANSI code page from the start.
    EXPECT_EQ(registry->getCodePage(), Tovra::Utilities::getCodePageIdServer().ansiCodePage());
    EXPECT_FALSE(registry->isUnicode());
    RegistryValue value;
    EXPECT_TRUE(registry->getValueA(0, "\\System\\\\CurrentControlSet\\", "Name", value));
    EXPECT_EQ(mbcs(value), std::string("value\0", 6));
    EXPECT_TRUE(registry->getKey(1, u"Software", true));
    EXPECT_FALSE(registry->getKeyA(2, "Software", true));
    EXPECT_TRUE(registry->createKeyA(1, "Software\\Tovra", nullptr, 0, std::nullopt, nullptr));
    EXPECT_EQ(kindOf([&] { registry->createKeyA(1, "Missing\\Tovra", nullptr, 0, std::nullopt, nullptr); }),
              kRegistryKeyDoesNotExist);
    EXPECT_EQ(kindOf([&] { registry->deleteKeyA(0, ""); }), kRegistryKeyDoesNotExist);
    EXPECT_EQ(kindOf([&] { registry->loadHive(0, u"X", u"X"); }), kRegistryNotImplemented);
    EXPECT_EQ(kindOf([&] { registry->unloadHive(0, u"X"); }), kRegistryNotImplemented);
    RegistryValue dword = RegistryValue::makeDword(7);
    registry->setValue(1, u"Software\\Tovra", u"Seven", dword);
    registry.reset();
    registry = make(true);
    ASSERT_TRUE(registry->getValueA(1, "Software\\Tovra", "Seven", value));
    EXPECT_EQ(value.getDword(), 7u);
}

TEST_F(W9xRegistryTest, ADamagedUserDatLeavesRootOneEmpty)
{
    W9xBytes user = readBytes(file("USER.DAT"));
    user[32] = 'X';
    writeBytes(file("USER.DAT"), user);
    auto registry = make(false);
    ASSERT_TRUE(registry);
    EXPECT_FALSE(registry->getRootKey(1, true));
    EXPECT_FALSE(registry->getKeyA(1, "Software", true));
    RegistryValue value = RegistryValue::makeDword(1);
    EXPECT_EQ(kindOf([&] { registry->setValueA(1, "Software", "X", value); }), kRegistryKeyDoesNotExist);
    EXPECT_TRUE(registry->getRootKey(0, true));
}

TEST_F(W9xRegistryTest, AttributesGoBackOnEveryExit)
{
    for (const char16_t* name : {u"SYSTEM.DAT", u"USER.DAT"}) {
        entry(name)->setHidden(true);
        entry(name)->setWritable(false);
    }
    // A read-only registry changes nothing.
    make(true).reset();
    EXPECT_TRUE(entry(u"SYSTEM.DAT")->isHidden());
    {
        auto registry = make(false);
        ASSERT_TRUE(registry);
        EXPECT_FALSE(entry(u"SYSTEM.DAT")->isHidden());
        EXPECT_TRUE(entry(u"SYSTEM.DAT")->isWritable());
        RegistryValue value = RegistryValue::makeDword(5);
        registry->setValueA(0, "Software", "Five", value);
    }
    for (const char16_t* name : {u"SYSTEM.DAT", u"USER.DAT"}) {
        EXPECT_TRUE(entry(name)->isHidden());
        EXPECT_FALSE(entry(name)->isWritable());
    }
    RegistryValue value;
    EXPECT_TRUE(make(true)->getValueA(0, "Software", "Five", value));

    // A file that gives no hive gets its attributes back at once.
    W9xBytes user = readBytes(file("USER.DAT"));
    user[0] = 'X';
    ::chmod(file("USER.DAT").c_str(), 0644);
    writeBytes(file("USER.DAT"), user);
    entry(u"USER.DAT")->setWritable(false);
    auto registry = make(false);
    EXPECT_TRUE(entry(u"USER.DAT")->isHidden());
    EXPECT_FALSE(entry(u"USER.DAT")->isWritable());
    registry.reset();

    // Neither file gives a hive: no registry and a result code.
    ::chmod(file("SYSTEM.DAT").c_str(), 0644);
    writeBytes(file("SYSTEM.DAT"), user);
    std::int32_t code = -1;
    EXPECT_FALSE(W9xRegistry::make(*filesystem, {u"Windows"}, true, code));
    EXPECT_NE(code, 0);
}

TEST(W9xRegistryPath, ABackslashInsideADoubleByteCharacterDoesNotSplit)
{
    const auto sjis = Tovra::Utilities::makeStringConverter(932);
    const std::string name = "\x95\x5C"; // one Shift-JIS character ending in 0x5C
    EXPECT_EQ(splitMbcsRegistryPath("A\\" + name + "\\B", *sjis), (std::vector<std::string>{"A", name, "B"}));
    EXPECT_EQ(splitMbcsRegistryPath("A\\" + name + "\\B", *cp1252()), (std::vector<std::string>{"A", "\x95", "B"}));
}

} // namespace
