// Keys of a hive: children, values, security records and the key server's cache.
#include "TestSupport/HiveFixture.h"

#include "WindowsRegistry/NtRegistryHive.h"
#include "WindowsRegistry/XRegistryError.h"

#include <gtest/gtest.h>

using namespace Tovra::WindowsRegistry;
using namespace RegistryTest;

namespace {

class NtRegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeBytes(dir.file("hive"), minimalHive(minor));
        hive = NtRegistryHive::make(std::make_shared<HostFileStream>(dir.file("hive")), u"hive", false, true);
        root = hive->getRootKey();
    }
    static NtRegistryKey& nt(const RegistryKeyRef& key) { return static_cast<NtRegistryKey&>(*key); }
    RegistryKeyRef child(const std::u16string& name, const Bytes& sd = {}, std::optional<std::u16string> cls = {},
                         bool* existed = nullptr)
    {
        return root->createChildKey(name, sd.empty() ? nullptr : sd.data(), static_cast<std::uint32_t>(sd.size()), cls,
                                    existed);
    }
    std::uint32_t securityCount(std::uint32_t skId)
    {
        hive->flush();
        const Bytes file = hiveBytes();
        return Tovra::Core::loadLittleEndian32(file.data() + 4096 + skId + 4 + 12);
    }
    Bytes hiveBytes() { return readBytes(dir.file("hive")); }

    std::uint32_t minor = 5;
    TempDir dir;
    NtRegistryHiveRef hive;
    RegistryKeyRef root;
};

TEST_F(NtRegistryKeyTest, ChildrenShareTheParentsSecurityRecordUntilTheyGetTheirOwn)
{
    const std::uint32_t rootSk = nt(root).getKeyNode()->getSecurityId();
    RegistryKeyRef plain = child(u"Plain");
    EXPECT_EQ(nt(plain).getKeyNode()->getSecurityId(), rootSk);
    EXPECT_EQ(securityCount(rootSk), 2u);
    RegistryKeyRef same = child(u"Same", minimalDescriptor());
    EXPECT_EQ(nt(same).getKeyNode()->getSecurityId(), rootSk);
    EXPECT_EQ(securityCount(rootSk), 3u);
    RegistryKeyRef own = child(u"Own", minimalDescriptor(1));
    EXPECT_NE(nt(own).getKeyNode()->getSecurityId(), rootSk);
    EXPECT_EQ(securityCount(rootSk), 3u) << "the parent's count is back where it was";
    EXPECT_EQ(securityCount(nt(own).getKeyNode()->getSecurityId()), 1u);
    bool existed = false;
    RegistryKeyRef again = child(u"OWN", minimalDescriptor(2), u"Cls", &existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(again, own);
    EXPECT_EQ(again->getClassName(), u"") << "an existing key keeps its class and descriptor";
    const std::uint32_t ownSk = nt(own).getKeyNode()->getSecurityId();
    own.reset();
    again.reset();
    root->deleteChildKey(u"Own");
    EXPECT_EQ(securityCount(rootSk), 3u);
    const Bytes file = hiveBytes();
    EXPECT_GT(static_cast<std::int32_t>(Tovra::Core::loadLittleEndian32(file.data() + 4096 + ownSk)), 0)
        << "the record no key uses is freed";
}

TEST_F(NtRegistryKeyTest, ChildrenComeInUpperCaseOrderAndKeepTheirMaxima)
{
    for (const char16_t* name : {u"b", u"A", u"c"})
        child(name);
    std::u16string name;
    std::vector<std::u16string> order;
    for (std::uint64_t i = 0; i < root->getChildKeyCount(); ++i) {
        root->getChildKeyByIndex(i, true, name);
        order.push_back(name);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"A", u"b", u"c"}));
    RegistryKeyRef withClass = child(u"Abc", {}, u"Xy");
    EXPECT_EQ(withClass->getClassName(), u"Xy");
    EXPECT_EQ(nt(withClass).getKeyNode()->getClassNameLength(), 4u);
    EXPECT_GE(nt(root).getKeyNode()->getMaxSubkeyClassNameLength(), 4u);
    withClass->createChildKey(u"Inner", nullptr, 0, std::nullopt, nullptr);
    try {
        root->deleteChildKey(u"abc");
        FAIL();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryKeyNotEmpty);
    }
    RegistryKeyRef fresh = root->createChildKey(u"Fresh", nullptr, 0, std::nullopt, nullptr);
    fresh->createChildKey(u"Abc", nullptr, 0, std::nullopt, nullptr);
    RegistryValue data = RegistryValue::makeBinary("0123456789", 10);
    fresh->setValue(u"Defgh", data);
    const RegistryKeyInfo info = fresh->queryInfo();
    EXPECT_EQ(info.childKeyCount, 1u);
    EXPECT_EQ(info.maxChildKeyNameLength, 3u);
    EXPECT_EQ(info.maxValueNameLength, 5u);
    EXPECT_EQ(info.maxValueDataLength, 10u);
    fresh->deleteChildKey(u"ABC");
    EXPECT_EQ(nt(fresh).getKeyNode()->getSubkeyListId(), Nt::NO_CELL);
    EXPECT_EQ(fresh->queryInfo().maxChildKeyNameLength, 0u);
}

TEST_F(NtRegistryKeyTest, ValuesKeepTheirPlaceAndTheirStorage)
{
    RegistryKeyRef key = child(u"Values");
    RegistryValue one = RegistryValue::makeDword(1);
    RegistryValue two = RegistryValue::makeBinary("12345", 5);
    key->setValue(u"One", one);
    key->setValue(u"Two", two);
    RegistryValue replaced = RegistryValue::makeUcs2String(u"new");
    key->setValue(u"ONE", replaced);
    RegistryValue read;
    std::u16string name;
    ASSERT_TRUE(key->getValueByIndex(0, read, name));
    EXPECT_EQ(name, u"ONE");
    EXPECT_EQ(read.getUcs2String(), u"new");
    EXPECT_FALSE(key->getValueByIndex(2, read, name));
    EXPECT_FALSE(key->getValue(u"missing", read));
    key->renameValue(u"Two", u"AMuchLongerNameThanTheRecordHadRoomFor");
    ASSERT_TRUE(key->getValue(u"amuchlongernamethantherecordhadroomfor", read));
    EXPECT_EQ(read.getSize(), 5u);
    try {
        key->deleteValue(u"missing");
        FAIL();
    } catch (const XRegistryError& error) {
        EXPECT_EQ(error.getKind(), kRegistryValueDoesNotExist);
    }
    key->deleteValue(u"one");
    key->deleteValue(u"AMuchLongerNameThanTheRecordHadRoomFor");
    EXPECT_EQ(nt(key).getKeyNode()->getValueListId(), Nt::NO_CELL);
    EXPECT_EQ(key->queryInfo().maxValueDataLength, 0u);
}

TEST_F(NtRegistryKeyTest, TheKeyServerKeepsTheSixteenLastKeys)
{
    for (int i = 0; i < 20; ++i)
        child(u"K" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    std::weak_ptr<RegistryKey> first = root->getChildKey(u"Ka", true);
    EXPECT_EQ(root->getChildKey(u"Ka", true), first.lock());
    for (int i = 1; i < 17; ++i)
        root->getChildKey(u"K" + std::u16string(1, static_cast<char16_t>(u'a' + i)), true);
    EXPECT_TRUE(first.expired()) << "sixteen other keys pushed it out";
    std::weak_ptr<RegistryKey> touched = root->getChildKey(u"Kb", true);
    for (int i = 3; i < 18; ++i)
        root->getChildKey(u"K" + std::u16string(1, static_cast<char16_t>(u'a' + i)), true);
    EXPECT_FALSE(touched.expired()) << "got again, so not the least recent";
}

TEST_F(NtRegistryKeyTest, TheMbcsOperationsConvertAndForward)
{
    RegistryKeyRef key = root->createChildKeyA("Narrow", nullptr, 0, std::string("Cls"), nullptr);
    EXPECT_EQ(key->getClassName(), u"Cls");
    RegistryValue value = RegistryValue::makeDword(5);
    root->setValueA("Count", value);
    RegistryValue read;
    std::string name = "unchanged";
    EXPECT_FALSE(root->getValueByIndexA(1, read, name));
    EXPECT_EQ(name, "unchanged");
    ASSERT_TRUE(root->getValueByIndexA(0, read, name));
    EXPECT_EQ(name, "Count");
    EXPECT_EQ(read.getDword(), 5u);
    EXPECT_TRUE(root->getChildKeyA("NARROW", true));
    ASSERT_TRUE(root->getChildKeyByIndexA(0, true, name));
    EXPECT_EQ(name, "Narrow");
    root->deleteChildKeyA("narrow");
    EXPECT_FALSE(root->getChildKey(u"Narrow", true));
}

class NtRegistryKeyVersion3Test : public NtRegistryKeyTest {
protected:
    void SetUp() override
    {
        minor = 3;
        NtRegistryKeyTest::SetUp();
    }
};

TEST_F(NtRegistryKeyVersion3Test, ListsAreLfAndLongValuesStayRaw)
{
    RegistryKeyRef key = child(u"Ab");
    const Bytes file = [&] {
        hive->flush();
        return hiveBytes();
    }();
    const std::uint32_t list = nt(root).getKeyNode()->getSubkeyListId();
    EXPECT_EQ(Bytes(file.begin() + 4096 + list + 4, file.begin() + 4096 + list + 6), (Bytes{'l', 'f'}));
    EXPECT_EQ(Tovra::Core::loadLittleEndian32(file.data() + 4096 + list + 12), 0x6241u) << "the hint of Ab";
    EXPECT_TRUE(root->getChildKey(u"aB", true));
    std::string big(16345, 'z');
    RegistryValue value = RegistryValue::makeBinary(big.data(), big.size());
    key->setValue(u"Big", value);
    RegistryValue read;
    ASSERT_TRUE(key->getValue(u"Big", read));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.getData()), read.getSize()), big);
}

} // namespace
