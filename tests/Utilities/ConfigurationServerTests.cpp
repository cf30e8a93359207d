#include "Utilities/ConfigurationServer.h"

#include "Corvane/CorvaneMgr.h"
#include "TestSupport/FileContent.h"
#include "Utilities/Resources/ResourceManager.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

using Tovra::Utilities::ConfigurationRef;
using Tovra::Utilities::ConfigurationServer;

namespace {

using Settings = std::map<std::string, std::string>;

// Every key and raw value of a store.
Settings snapshot(const ConfigurationRef& ref)
{
    struct Copy : Poco::Util::MapConfiguration {
        Settings all() const { return Settings(begin(), end()); }
    };
    auto* map = dynamic_cast<Poco::Util::MapConfiguration*>(ref.get());
    if (map == nullptr) {
        ADD_FAILURE() << "the store is no map configuration";
        return {};
    }
    Poco::AutoPtr<Copy> copy(new Copy);
    map->copyTo(*copy);
    return copy->all();
}

class ConfigurationServerTest : public ::testing::Test {
protected:
    Settings settings() const { return snapshot(server.getConfiguration()); }

    ConfigurationServer server;
};

TEST_F(ConfigurationServerTest, NameAndEmptyStore)
{
    EXPECT_STREQ(server.getName(), "ConfigurationServer");
    EXPECT_TRUE(settings().empty());
}

TEST_F(ConfigurationServerTest, TypedValuesAreStoredAsText)
{
    server.setBool("A::on", true);
    server.setBool("A::off", false);
    server.setInt("A::negative", -42);
    server.setUInt64("A::huge", UINT64_MAX);
    server.setString("A::text", "C:\\images\\a.tov");

    const Settings expected = {
        {"A::huge", "18446744073709551615"},
        {"A::negative", "-42"},
        {"A::off", "false"},
        {"A::on", "true"},
        {"A::text", "C:\\images\\a.tov"},
    };
    EXPECT_EQ(settings(), expected);

    EXPECT_TRUE(server.getBool("A::on", false));
    EXPECT_FALSE(server.getBool("A::off", true));
    EXPECT_EQ(server.getInt("A::negative", 0), -42);
    EXPECT_EQ(server.getUInt64("A::huge", 0), UINT64_MAX);
    EXPECT_EQ(server.getString("A::text", ""), "C:\\images\\a.tov");
}

TEST_F(ConfigurationServerTest, MissingKeysGiveTheDefaultAndKeysAreCaseSensitive)
{
    server.setInt("Disk::count", 3);
    EXPECT_EQ(server.getInt("Disk::Count", 7), 7);
    EXPECT_EQ(server.getInt("disk::count", -1), -1);
    EXPECT_TRUE(server.getBool("Nothing::here", true));
    EXPECT_EQ(server.getString("Nothing::here", "default"), "default");
    EXPECT_EQ(server.getUInt64("Nothing::here", 5), 5u);
    EXPECT_EQ(server.getInt("Disk::count", 0), 3);
}

TEST_F(ConfigurationServerTest, TextThatIsNoNumberOrBooleanRaisesSyntaxError)
{
    server.setString("A::word", "twelve");
    server.setString("A::empty", "");
    EXPECT_THROW(server.getInt("A::word", 0), Poco::SyntaxException);
    EXPECT_THROW(server.getInt("A::empty", 0), Poco::SyntaxException);
    EXPECT_THROW(server.getUInt64("A::word", 0), Poco::SyntaxException);
    EXPECT_THROW(server.getBool("A::word", false), Poco::SyntaxException);
}

TEST_F(ConfigurationServerTest, Ucs2ValuesAreStoredAsUtf8)
{
    ConfigurationRef ref = server.getConfiguration();
    const std::u16string text = u"caf\u00e9 \u20ac";
    ref.setUcs2String("A::name", text);
    EXPECT_EQ(server.getString("A::name", ""), "caf\xc3\xa9 \xe2\x82\xac");
    EXPECT_EQ(ref.getUcs2String("A::name", u""), text);
    EXPECT_EQ(ref.getUcs2String("A::missing", u"x"), u"x");
}

TEST_F(ConfigurationServerTest, ReferencesShareTheStoreAndOutliveTheServer)
{
    ConfigurationRef kept;
    {
        auto* owner = new ConfigurationServer;
        kept = owner->getConfiguration();
        ConfigurationRef other = owner->getConfiguration();
        other.setInt("Shared::value", 9);
        EXPECT_EQ(owner->getInt("Shared::value", 0), 9);
        delete owner;
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept.getInt("Shared::value", 0), 9);

    ConfigurationRef moved = std::move(kept);
    EXPECT_FALSE(kept);
    EXPECT_TRUE(moved.has("Shared::value"));
    moved = moved; // self-assignment keeps the store
    EXPECT_EQ(moved.getInt("Shared::value", 0), 9);
}

TEST(ConfigurationRefTest, NullStoreRaisesNullPointerError)
{
    ConfigurationRef none;
    EXPECT_FALSE(none);
    EXPECT_THROW(none.getInt("A::b", 0), Poco::NullPointerException);
    EXPECT_THROW(none.getString("A::b", ""), Poco::NullPointerException);
    EXPECT_THROW(none.setBool("A::b", true), Poco::NullPointerException);
    EXPECT_THROW(none.setUInt64("A::b", 1), Poco::NullPointerException);
    EXPECT_THROW(ConfigurationServer::appendToList(ConfigurationRef(), "A::list", "x"), Poco::NullPointerException);
}

TEST_F(ConfigurationServerTest, CommaAndCountedLists)
{
    ConfigurationServer::appendToList(server.getConfiguration(), "L::comma", "a");
    ConfigurationServer::appendToList(server.getConfiguration(), "L::comma", "b c");
    ConfigurationServer::appendToList(server.getConfiguration(), "L::comma", "d");
    EXPECT_EQ(server.getString("L::comma", ""), "a,b c,d");

    EXPECT_EQ(ConfigurationServer::listCountKey("L::counted"), "L::counted::Count");
    EXPECT_EQ(ConfigurationServer::listItemKey("L::counted", 12), "L::counted::Item::12");
    server.addListItem("L::counted", "first");
    server.addListItem("L::counted", "");
    server.addListItem("L::counted", "third");
    const Settings expected = {
        {"L::comma", "a,b c,d"},
        {"L::counted::Count", "3"},
        {"L::counted::Item::0", "first"},
        {"L::counted::Item::1", ""},
        {"L::counted::Item::2", "third"},
    };
    EXPECT_EQ(settings(), expected);
}

// ---------------------------------------------------------------------------
// The Utilities-level switches

struct SwitchCase {
    const char* name;
    const char* value;
    Settings written;
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name << " = \"" << c.value << '"';
}

class AppliedSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(AppliedSwitchTest, WritesItsKeys)
{
    ConfigurationServer server;
    const SwitchCase& c = GetParam();
    EXPECT_EQ(server.handleArgument(c.name, c.value), ConfigurationServer::kArgumentApplied);
    EXPECT_EQ(snapshot(server.getConfiguration()), c.written);
}

const SwitchCase kFixedSwitches[] = {
    {"NNV", "", {{"NativeVolumeManager::NoNativeVolumes", "true"}}},
    {"FNA", "", {{"DiskDrive::disableAsyncIo", "true"}}},
    {"FNS", "", {{"DiskDriveAccessAspi::disable", "true"}}},
    {"FFS", "", {{"DiskDriveAccessAspi::favour", "true"}}},
    {"FNX", "", {{"DiskDriveAccessExInt13::disable", "true"}}},
    {"FFX", "", {{"DiskDriveAccessExInt13::favour", "true"}}},
    {"FNI", "", {{"DiskDriveAccessIdePio::disable", "true"}, {"DiskDriveAccessIdeUdma::disable", "true"}}},
    {"FFI", "", {{"DiskDriveAccessIdePio::favour", "true"}, {"DiskDriveAccessIdeUdma::favour", "true"}}},
    {"FNU", "", {{"DiskDriveAccessIdeUdma::disable", "true"}}},
    {"NOIDE", "", {{"IdeControllerManager::disable", "true"}}},
    {"NOSCSI", "", {{"AspiServer::disable", "true"}}},
    {"NO1394", "", {{"IEEE1394::Disable", "true"}}},
    {"FORCE1394", "", {{"IEEE1394::ForceControllerStart", "true"}}},
    {"NOUSB", "", {{"Usb::Disable", "true"}}},
    {"FORCEUSB", "", {{"Usb::ForceControllerStart", "true"}}},
    {"NOPASSTHROUGH", "", {{"DiskManager::scsiPassThrough", "false"}}},
    {"VDW", "", {{"DiskConfigurationServer::verifyDiskWrites", "true"}}},
    {"OSFS", "", {{"LfoFilesystemManager::PreferOS", "true"}}},
    {"PREFOS", "", {{"LfoFilesystemManager::PreferOS", "true"}}},
    {"DISKFS", "", {{"LfoFilesystemManager::PreferOS", "false"}}},
    {"PREFTVRA", "", {{"LfoFilesystemManager::PreferOS", "false"}}},
    {"OSVOL", "", {{"BlockDeviceUnified::favourOs", "true"}}},
    {"DISKVOL", "", {{"BlockDeviceUnified::favourOs", "false"}}},
    {"NOOSDISK", "", {{"OsDrive::Disable", "true"}}},
    {"NOVOLUMESTOOSDISK", "", {{"OsVolumesDisk::VolumesToOsDisk", "false"}}},
    {"NOOSLAYOUT", "", {{"Disk::noOsLayout", "true"}}},
    {"WD", "", {{"StandardCache::cacheDstDisk", "false"}}},
    {"WS", "", {{"StandardCache::cacheSrcDisk", "false"}}},
    {"WA", "", {{"StandardCache::cacheAllDisks", "false"}}},
    {"NODISKLOCKING", "", {{"DestinationDiskLocker::Disable", "true"}}},
    {"FMOUNT", "", {{"Filesystem::forceMount", "true"}}},
    {"NOBOOTCODE", "", {{"BootCode::HarvestBootCode", "false"}}},
    {"RESTOREMBRONLY", "", {{"MbrUtil::NoReboot", "true"}}},
    {"VSS", "", {{"VolumeSnapshot::cloneServers", "true"}}},
    {"USECDECOMPRESSOR", "", {{"LZW3::UseCDecompressor", "true"}}},
    {"MINMEM", "", {{"ConventionalMemory::conserve", "true"}}},
    {"MINMEMOFF", "", {{"ConventionalMemory::conserve", "false"}}},
    {"CLASSLOGTERSE", "", {{"LogManagerStartup::LogTerse", "true"}}},
    {"CLASSLOGMEDIUM", "", {{"LogManagerStartup::LogMedium", "true"}}},
    {"CLASSLOGVERBOSE", "", {{"LogManagerStartup::LogVerbose", "true"}}},
    {"CLASSLOGFILECOMMIT", "", {{"LogManagerStartup::LogFileCommit", "true"}}},
    // A value given with a fixed switch is ignored.
    {"NOUSB", "whatever", {{"Usb::Disable", "true"}}},
    // A bare argument arrives as typed.
    {"NOSCSI", "", {{"AspiServer::disable", "true"}}},
};
INSTANTIATE_TEST_SUITE_P(Fixed, AppliedSwitchTest, ::testing::ValuesIn(kFixedSwitches));

const SwitchCase kValueSwitches[] = {
    {"DL", "3", {{"DiskManager::driveCount", "3"}}},
    {"DL", "-2", {{"DiskManager::driveCount", "0"}}},
    {"DL:3", "", {{"DiskManager::driveCount", "0"}}}, // the value ":3=" has no digits
    {"DL", "  7 disks", {{"DiskManager::driveCount", "7"}}},
    {"DL", "99999999999", {{"DiskManager::driveCount", "2147483647"}}},
    {"CP", "", {{"CodePageIdServer::systemOemCodePage", "0"}}},
    {"CP", "850", {{"CodePageIdServer::systemOemCodePage", "850"}}},
    {"CP", "-437", {{"CodePageIdServer::systemOemCodePage", "0"}}},
    {"CFS", "-5", {{"StandardCache::CacheFlushSize", "1"}}},
    {"CFS", "0", {{"StandardCache::CacheFlushSize", "0"}}},
    {"CACHEFLUSHSIZE", "64", {{"StandardCache::CacheFlushSize", "64"}}},
    {"USBTIMEOUT", "0", {}},
    {"USBTIMEOUT", "", {}},
    {"USBTIMEOUT", "30", {{"Usb::EnumerationTimeout", "30"}}},
    {"MCYL", "1023", {{"PartitionNodeBios::MaxoutCylinder", "1023"}}},
    {"MCYL", "1", {{"PartitionNodeBios::MaxoutCylinder", "1"}}},
    {"SPBLENGTH", "65536", {{"SequentialAccessDevice::preferredBlockLength", "65536"}}},
    {"RESBLOCKSIZE", "4096", {{"ConfigurationServer::ResBlockSize", "4096"}}},
    {"MD", "16", {{"DiskManager::memoryDisk", "32768"}}},
    {"MEMDISK", "1", {{"DiskManager::memoryDisk", "2048"}}},
    {"MEMORYDISK", "2000000", {{"DiskManager::memoryDisk", "4096000000"}}}, // beyond 32 bits
    {"AD", "C:\\disks\\a.vmdk", {{"DiskManager::virtualDisk", "C:\\disks\\a.vmdk"}}},
    {"ADDDISK", "b.vhd", {{"DiskManager::virtualDisk", "b.vhd"}}},
    {"CD", "new.vmdk", {{"DiskManager::createVirtualDisk", "new.vmdk"}}},
    {"CREATEDISK", "new.vhd", {{"DiskManager::createVirtualDisk", "new.vhd"}}},
    {"VMDKSIZE", "10", {{"Vmdk::size", "20480"}}},
    {"VHDSIZE", "4096", {{"Vhd::size", "8388608"}}},
    {"VMDKVERSION", "7", {{"Vmdk::hwVersion", "7"}}},
    {"VMDKTYPE", "SPARSE", {{"Vmdk::createType", "monolithicSparse"}}},
    {"VMDKTYPE", "flat", {{"Vmdk::createType", "monolithicFlat"}}},
    {"VMDKSPLIT", "ignored", {{"Vmdk::createType", "twoGbMaxExtentSparse"}, {"Vmdk::split", "true"}}},
    {"VMDKADAPTER", "BusLogic", {{"Vmdk::adapterType", "BusLogic"}}},
    {"VMDKADAPTER", "lsilogic", {{"Vmdk::adapterType", "lsilogic"}}},
    {"VMDKADAPTER", "ide", {{"Vmdk::adapterType", "ide"}}},
    {"VHDTYPE", "Fixed", {{"Vhd::diskType", "Fixed"}}},
    {"VHDTYPE", "DYNAMIC", {{"Vhd::diskType", "DYNAMIC"}}},
    {"HTTPPROXY", "", {{"HttpFilesystem::proxy", ""}}},
    {"HTTPPROXY", "proxy:8080", {{"HttpFilesystem::proxy", "proxy:8080"}}},
    {"CLASSLOG", "Disk", {{"LogManagerStartup::Log::Count", "1"}, {"LogManagerStartup::Log::Item::0", "Disk"}}},
    {"CLASSLOGFILE", "log.txt", {{"LogManagerStartup::LogFile", "log.txt"}}},
    // Generic setters: -CSB:Name=t arrives upper-cased before the "=".
    {"CSB:NAME", "t", {{"NAME", "true"}}},
    {"CSB", ":Name=t", {{"Name", "true"}}},
    {"CSB", ":Key=F", {{"Key", "true"}}},
    {"CSB", ":Key=false", {{"Key", "false"}}},
    {"CSB", ":Key=", {{"Key", "true"}}},
    {"CSN", ":Count=12abc", {{"Count", "12"}}},
    {"CSN", ":Count= -3", {{"Count", "-3"}}},
    {"CSN", ":Count=x", {{"Count", "0"}}},
    {"CSS", ":Path=", {{"Path", ""}}},
    {"CSS", ":Path=a=b", {{"Path", "a=b"}}},
    {"CSS:TOVRA::MODE", "Fast", {{"TOVRA::MODE", "Fast"}}},
};
INSTANTIATE_TEST_SUITE_P(Values, AppliedSwitchTest, ::testing::ValuesIn(kValueSwitches));

struct RejectedCase {
    const char* name;
    const char* value;
    int result;
};

void PrintTo(const RejectedCase& c, std::ostream* out)
{
    *out << c.name << " = \"" << c.value << '"';
}

class RefusedSwitchTest : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RefusedSwitchTest, LeavesTheStoreAlone)
{
    ConfigurationServer server;
    server.setString("Existing::key", "kept");
    const Settings before = snapshot(server.getConfiguration());
    const RejectedCase& c = GetParam();
    EXPECT_EQ(server.handleArgument(c.name, c.value), c.result);
    EXPECT_EQ(snapshot(server.getConfiguration()), before);
}

constexpr int kRejected = ConfigurationServer::kArgumentRejected;
constexpr int kNotOurs = ConfigurationServer::kArgumentNotOurs;

const RejectedCase kRefused[] = {
    {"DL", "", kRejected},
    {"CFS", "", kRejected},
    {"CACHEFLUSHSIZE", "", kRejected},
    {"MCYL", "1024", kRejected},
    {"MCYL", "0", kRejected},
    {"MCYL", "", kRejected},
    {"SPBLENGTH", "0", kRejected},
    {"SPBLENGTH", "-512", kRejected},
    {"RESBLOCKSIZE", "0", kRejected},
    {"RESBLOCKSIZE", "-1", kRejected},
    {"MD", "0", kRejected},
    {"MD", "", kRejected},
    {"MEMORYDISK", "-16", kRejected},
    {"AD", "", kRejected},
    {"ADDDISK", "", kRejected},
    {"CD", "", kRejected},
    {"CREATEDISK", "", kRejected},
    {"VMDKSIZE", "0", kRejected},
    {"VHDSIZE", "0", kRejected},
    {"VMDKSIZE", "9007199254740992", kRejected}, // 2^53 MB is no 64-bit sector count
    {"VMDKSIZE", "-1", kRejected},
    {"VMDKVERSION", "0", kRejected},
    {"VMDKVERSION", "", kRejected},
    {"VMDKTYPE", "", kRejected},
    {"VMDKTYPE", "thin", kRejected},
    {"VMDKTYPE", "sparse2", kRejected},
    {"VMDKADAPTER", "", kRejected},
    {"VMDKADAPTER", "scsi", kRejected},
    {"VHDTYPE", "", kRejected},
    {"VHDTYPE", "differencing", kRejected},
    {"CSB", "Key=t", kRejected},
    {"CSB", ":", kRejected},
    {"CSB", "", kRejected},
    {"CSB", ":Key", kRejected},
    {"CSB", ":=t", kRejected},
    {"CSN", ":Count=", kRejected},
    {"CSS", ":Path", kRejected},
    {"CSB:", "t", kRejected}, // becomes CSB with ":=t": no key
    {"EXPORTSTRINGS", "", kRejected},
    {"ADDRES", "", kRejected},
    {"XYZ", "", kNotOurs},
    // The image file's switch, whatever its value: the program's passes take it.
    {"BUFFERSIZE", "64", kNotOurs},
    {"BUFFERSIZE", "-5", kNotOurs},
    {"BUFFERSIZE", "16", kNotOurs},
    {"noscsi", "", kNotOurs},
    {"Dl", "3", kNotOurs},
    {"CSU", ":Name=x", kNotOurs},
    {"", "", kNotOurs},
    {"-NOSCSI", "", kNotOurs},
};
INSTANTIATE_TEST_SUITE_P(All, RefusedSwitchTest, ::testing::ValuesIn(kRefused));

TEST(SwitchTranslationTest, ListsGrowAcrossSwitches)
{
    ConfigurationServer server;
    EXPECT_EQ(server.handleArgument("MD", "16"), 0);
    EXPECT_EQ(server.handleArgument("MD", "8"), 0);
    EXPECT_EQ(server.getString("DiskManager::memoryDisk", ""), "32768,16384");

    EXPECT_EQ(server.handleArgument("AD", "a.vmdk"), 0);
    EXPECT_EQ(server.handleArgument("ADDDISK", "b.vmdk"), 0);
    EXPECT_EQ(server.getString("DiskManager::virtualDisk", ""), "a.vmdk,b.vmdk");

    EXPECT_EQ(server.handleArgument("CLASSLOG", "A"), 0);
    EXPECT_EQ(server.handleArgument("CLASSLOG", "B"), 0);
    EXPECT_EQ(server.getInt("LogManagerStartup::Log::Count", 0), 2);
    EXPECT_EQ(server.getString("LogManagerStartup::Log::Item::0", ""), "A");
    EXPECT_EQ(server.getString("LogManagerStartup::Log::Item::1", ""), "B");
}

TEST(SwitchTranslationTest, VmdkTypeAndSplitInEitherOrder)
{
    struct Sequence {
        const char* first;
        const char* firstValue;
        const char* second;
        const char* secondValue;
        const char* type;
    };
    const Sequence sequences[] = {
        {"VMDKTYPE", "flat", "VMDKSPLIT", "", "twoGbMaxExtentFlat"},
        {"VMDKSPLIT", "", "VMDKTYPE", "flat", "twoGbMaxExtentFlat"},
        {"VMDKTYPE", "sparse", "VMDKSPLIT", "", "twoGbMaxExtentSparse"},
        {"VMDKSPLIT", "", "VMDKTYPE", "Sparse", "twoGbMaxExtentSparse"},
        {"VMDKSPLIT", "", "VMDKSPLIT", "", "twoGbMaxExtentSparse"},
        {"VMDKTYPE", "sparse", "VMDKTYPE", "flat", "monolithicFlat"},
    };
    for (const Sequence& s : sequences) {
        ConfigurationServer server;
        EXPECT_EQ(server.handleArgument(s.first, s.firstValue), 0);
        EXPECT_EQ(server.handleArgument(s.second, s.secondValue), 0);
        EXPECT_EQ(server.getString("Vmdk::createType", ""), s.type) << s.first << " then " << s.second;
    }

    // A type that split does not know is left as it is.
    ConfigurationServer server;
    server.setString("Vmdk::createType", "streamOptimized");
    EXPECT_EQ(server.handleArgument("VMDKSPLIT", ""), 0);
    EXPECT_EQ(server.getString("Vmdk::createType", ""), "streamOptimized");
    EXPECT_TRUE(server.getBool("Vmdk::split", false));
}

TEST(SwitchTranslationTest, VirtualDiskSizeThatIsNoNumberRaisesTheStandardErrors)
{
    ConfigurationServer server;
    const auto expectError = [&](const char* name, const char* value, auto exceptionType, const char* text) {
        using Exception = decltype(exceptionType);
        try {
            server.handleArgument(name, value);
            ADD_FAILURE() << name << "=" << value << " raised nothing";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), text) << name << "=" << value;
        }
    };
    expectError("VMDKSIZE", "abc", std::invalid_argument(""), "invalid stoull argument");
    expectError("VHDSIZE", "", std::invalid_argument(""), "invalid stoull argument");
    expectError("VMDKSIZE", "99999999999999999999999", std::out_of_range(""), "stoull argument out of range");
    EXPECT_TRUE(snapshot(server.getConfiguration()).empty());

    // The largest size that still fits.
    EXPECT_EQ(server.handleArgument("VHDSIZE", "9007199254740991"), 0);
    EXPECT_EQ(server.getUInt64("Vhd::size", 0), 9007199254740991ull * 2048);
}

TEST(SwitchTranslationTest, GenericSettersWriteTypedValuesOthersCanRead)
{
    ConfigurationServer server;
    EXPECT_EQ(server.handleArgument("CSB", ":Disk::fast=t"), 0);
    EXPECT_EQ(server.handleArgument("CSN", ":Disk::count=42"), 0);
    EXPECT_EQ(server.handleArgument("CSS", ":Disk::name=a b"), 0);
    EXPECT_TRUE(server.getBool("Disk::fast", false));
    EXPECT_EQ(server.getInt("Disk::count", 0), 42);
    EXPECT_EQ(server.getString("Disk::name", ""), "a b");
}

// ---------------------------------------------------------------------------
// Switches that end the run

class SwitchActionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() /
              ("tovra-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string readFile(const std::filesystem::path& path)
    {
        return TestSupport::fileContent(path);
    }
    static void writeFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Runs one argument through the pass with a live manager that holds the
    // message resources and the given settings server.
    static void runWithServices(const std::string& name, const std::string& value, const std::string& exePath)
    {
        Corvane::CorvaneMgr manager(false);
        auto* settings = new ConfigurationServer;
        settings->setString("Tovra::ExePath", exePath);
        manager.addObject(settings, false);
        manager.addObject(new Tovra::Utilities::ResourceManager, false);
        settings->handleArgument(name, value);
    }

    std::filesystem::path dir;
};

TEST_F(SwitchActionTest, ExportStringsWritesTheTemplateThenEndsWithCodeZero)
{
    const std::filesystem::path po = dir / "strings.po";
    EXPECT_EXIT(runWithServices("EXPORTSTRINGS", po.string(), ""), ::testing::ExitedWithCode(0), "");
    const std::string text = readFile(po);
    EXPECT_NE(text.find("msgid \"UNKNOWN_ARGUMENT\"\nmsgstr \"Unknown argument '%0'\"\n"), std::string::npos);
    EXPECT_NE(text.find("msgid \"CODE_PAGE_NOT_SUPPORTED\"\nmsgstr \"Code page %0 not supported. \"\n"),
              std::string::npos);
}

TEST_F(SwitchActionTest, ExportStringsThatCannotWriteEndsWithAnError)
{
    const std::filesystem::path po = dir / "missing" / "strings.po";
    EXPECT_EXIT(runWithServices("EXPORTSTRINGS", po.string(), ""), ::testing::ExitedWithCode(1), "");
    EXPECT_FALSE(std::filesystem::exists(po));
}

TEST_F(SwitchActionTest, AddResourcesWritesTheCopyThenEndsWithCodeZero)
{
    const std::filesystem::path exe = dir / "tovra.exe";
    const std::filesystem::path block = dir / "res.zip";
    writeFile(exe, std::string(1000, 'E'));
    writeFile(block, "PK\x03\x04resources");
    EXPECT_EXIT(runWithServices("ADDRES", block.string(), exe.string()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile(exe.string() + ".out.exe"), std::string(1000, 'E') + "PK\x03\x04resources");
    EXPECT_EQ(readFile(exe), std::string(1000, 'E')); // the program itself is left alone
}

} // namespace

TEST_F(ConfigurationServerTest, TextValuesReadBackUnexpanded)
{
    // A value given by the user (a path, a password) is never rewritten by reference expansion.
    server.setString("Test::Other", "x");
    server.setString("Test::Value", "a${Test::Other}b");
    EXPECT_EQ(server.getString("Test::Value", ""), "a${Test::Other}b");
    ConfigurationRef ref = server.getConfiguration();
    EXPECT_EQ(ref.getString("Test::Value", ""), "a${Test::Other}b");
    EXPECT_EQ(ref.getUcs2String("Test::Value", u""), u"a${Test::Other}b");
}
