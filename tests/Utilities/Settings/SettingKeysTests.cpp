/*
 * Holds the setting keys to a written-out table of texts and defaults, then checks typed reads and
 * writes against the raw strings in the store. The walk over the declared keys is compared with
 * the table in both directions, so adding, renaming or removing a key, or changing a default,
 * fails until the table agrees. Later tests cover the numbered volume keys and stored text that
 * does not fit a key's type. The assertions at the end check at compile time which types a key
 * gives and accepts.
 */
#include "Utilities/Settings/SettingKeys.h"

#include "Utilities/ConfigurationServer.h"

#include <Poco/Exception.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <gtest/gtest.h>

#include <concepts>
#include <cstdint>
#include <map>
#include <set>
#include <string>

using Tovra::Utilities::ConfigurationServer;
using Tovra::Utilities::SettingKey;
namespace Keys = Tovra::Utilities::Keys;

namespace {

// Each key's text and its default as the store writes it. A text here must
// never change: stored settings and images hold it.
// clang-format off
const std::map<std::string, std::string> kExpectedDefaults = {
    {"Corvane::checkCRC",                       "false"},
    {"Corvane::noWrite",                        "false"},
    {"FATCache:BlockSize",                      "0"},
    {"FATCache:Blocks",                         "0"},
    {"FATCache:MinimiseIo",                     "false"},
    {"Preserve.DestVol",                        "0"},
    {"Preserve.Image",                          ""},
    {"Preserve.RecoveredImage",                 ""},
    {"Tovra::AbortLogPath",                     ""},
    {"Tovra::AbortWriteLogToFloppy",            "false"},
    {"Tovra::AddBadTest",                       "false"},
    {"Tovra::BadClusterIdentify",               "false"},
    {"Tovra::CalculateAlignment",               "true"},
    {"Tovra::CdBootFile",                       ""},
    {"Tovra::CreateBiosBootSystem",             "-1"},
    {"Tovra::CreateEFISystem",                  "-1"},
    {"Tovra::CreateMSReserved",                 "-1"},
    {"Tovra::DefaultCDDriveNo",                 "0"},
    {"Tovra::DoNotRestoreMSR",                  "false"},
    {"Tovra::DoubleBufferSize",                 "4"},
    {"Tovra::DriveList",                        ""},
    {"Tovra::DriveSize",                        "0"},
    {"Tovra::DumpFile",                         ""},
    {"Tovra::DumpLogFile",                      "TVRASTAT.TXT"},
    {"Tovra::ExePath",                          ""},
    {"Tovra::FlagBadBlockCheck",                "false"},
    {"Tovra::FlagBootCd",                       "false"},
    {"Tovra::FlagCRC32Pass",                    "false"},
    {"Tovra::FlagCloneInProgressIndicator",     "false"},
    {"Tovra::FlagDisk",                         "true"},
    {"Tovra::FlagDump",                         "true"},
    {"Tovra::FlagExplode",                      "0"},
    {"Tovra::FlagForceFatID",                   "false"},
    {"Tovra::FlagForensic",                     "false"},
    {"Tovra::FlagGenCRC32File",                 "false"},
    {"Tovra::FlagIgnoreSafeSize",               "false"},
    {"Tovra::FlagImageAll",                     "false"},
    {"Tovra::FlagImageBoot",                    "false"},
    {"Tovra::FlagImageDesc",                    "false"},
    {"Tovra::FlagImageLVM",                     "false"},
    {"Tovra::FlagImageRaw",                     "false"},
    {"Tovra::FlagImageSmartRaw",                "false"},
    {"Tovra::FlagImplode",                      "0"},
    {"Tovra::FlagLoad",                         "true"},
    {"Tovra::FlagMBR",                          "70"},
    {"Tovra::FlagMetaDataOnly",                 "false"},
    {"Tovra::FlagNoFileRequest",                "false"},
    {"Tovra::FlagNoFingerPrint",                "false"},
    {"Tovra::FlagNoGrub",                       "false"},
    {"Tovra::FlagNoLilo",                       "false"},
    {"Tovra::FlagPeer",                         "true"},
    {"Tovra::FlagQuiet",                        "false"},
    {"Tovra::FlagRunFromTvwrap",                "false"},
    {"Tovra::FlagSourceImageOnRemovableMedia",  "false"},
    {"Tovra::FlagSpanning",                     "false"},
    {"Tovra::FlagTovraOnCd",                    "false"},
    {"Tovra::FlagVfyCRC32File",                 "false"},
    {"Tovra::FlagWrite",                        "true"},
    {"Tovra::ForceDiskSignaturePreserve",       "false"},
    {"Tovra::ForceDiskSignatureUpdate",         "false"},
    {"Tovra::ForceDiskSignatureZero",           "false"},
    {"Tovra::ForceNoGptCrcCheck",               "false"},
    {"Tovra::HaveUserDefinedSplit",             "false"},
    {"Tovra::ImageFileDescription",             ""},
    {"Tovra::ImageTimeStamp",                   "0"},
    {"Tovra::NoNativeBuffering",                "false"},
    {"Tovra::OsBootDrive::ExternalId",          "-1"},
    {"Tovra::PeerGreeting",                     ""},
    {"Tovra::Profile",                          "false"},
    {"Tovra::RemoteCommandOption",              "0"},
    {"Tovra::RunFromConsole",                   "false"},
    {"Tovra::SessionName",                      ""},
    {"Tovra::SkipFile",                         ""},
    {"Tovra::SpanSplit",                        "1992294400"},
    {"Tovra::Tape::DefaultWait",                "10"},
    {"Tovra::Tape::InquiryWait",                "30"},
    {"Tovra::Tape::LoadUnloadWait",             "180"},
    {"Tovra::Tape::ReadWriteWait",              "40"},
    {"Tovra::Tape::RewindWait",                 "180"},
    {"Tovra::Tape::TestUnitReadyWait",          "30"},
    {"Tovra::TargetAlignment",                  "0"},
    {"Tovra::TargetDiskFormat",                 "1"},
    {"Tovra::TransferOption",                   "0"},
    {"Tovra::TrimSectors",                      "true"},
    {"Tovra::UserDefinedSplit",                 "0"},
    {"Tovra::checkCRC",                         "false"},
    {"Tovra::compact",                          "false"},
    {"Tovra::createDestinationDirectory",       "false"},
    {"Tovra::discoveryTimeout",                 "0"},
    {"Tovra::enableAsyncWrite",                 "false"},
    {"Tovra::extendLvmAcrossDisks",             "false"},
    {"Tovra::flagIgnoreVIRIRIZUZ",              "false"},
    {"Tovra::flagReboot",                       "false"},
    {"Tovra::forceProportionalResize",          "false"},
    {"Tovra::fullCheck",                        "false"},
    {"Tovra::getAddPartition",                  "false"},
    {"Tovra::haveResizeMb",                     "false"},
    {"Tovra::ignoreLvm",                        "false"},
    {"Tovra::isAutoName",                       "true"},
    {"Tovra::isCRCDirty",                       "false"},
    {"Tovra::isCompatibleExtensions",           "false"},
    {"Tovra::isMulticastMode",                  "false"},
    {"Tovra::limitSwap",                        "false"},
    {"Tovra::master",                           "false"},
    {"Tovra::mp",                               "false"},
    {"Tovra::mpBoundIP",                        "0.0.0.0:0"},
    {"Tovra::mpClients",                        "-1"},
    {"Tovra::mpConnect",                        "1"},
    {"Tovra::mpDisconnect",                     "1"},
    {"Tovra::mpIp",                             "224.2.0.3:402"},
    {"Tovra::mpRead",                           "10"},
    {"Tovra::mpSecret",                         ""},
    {"Tovra::mpSession",                        "tovra"},
    {"Tovra::mpSpeed",                          "0"},
    {"Tovra::mpThreshold",                      "1"},
    {"Tovra::noOsLayout",                       "false"},
    {"Tovra::ntfsContiguous",                   "false"},
    {"Tovra::onlineResizeMb",                   "0"},
    {"Tovra::preOsLayout",                      "false"},
    {"Tovra::preserveVistaRP",                  "false"},
    {"Tovra::readDumpHeader",                   "true"},
    {"Tovra::sameRBlks",                        "false"},
    {"Tovra::seekok",                           "true"},
    {"Tovra::show",                             "true"},
    {"Tovra::startAvailMemory",                 "0"},
    {"Tovra::summary",                          "false"},
    {"Tovra::touchSuper",                       "false"},
    {"Tovra::updateHelp",                       "false"},
    {"Tovra::updateRmGuid",                     "true"},
    {"LfoFilesystemManager::PreferOS",          "false"},
    {"LfoFilesystemManager::StartHttp",         "true"},
    {"BootConfig::disable",                     "false"},
    {"BootConfig::DisableSystemConversion",     "false"},
    {"OsDrives::valid",                         "false"},
    {"StandardCache::CacheFlushSize",           "0"},
    {"StandardCache::cacheDstDisk",             "true"},
    {"StandardCache::cacheSrcDisk",             "true"},
    {"StandardCache::cacheAllDisks",            "true"},
    {"Ntfs::listSystemFiles",                   "false"},
    {"Uefi::disable",                           "false"},
    {"Uefi::fixEFIBoot",                        "false"},
    {"Uefi::pathRetarget",                      "true"},
    {"ext4::cnvtToExtents",                     "false"},
    {"force_extended_partition_size_to_max",    "false"},
    {"force_pv_size_to_max",                    "false"},
    {"Tovra::writeBootTrack",                   "true"},
};
// clang-format on

template <class T>
std::string storedText(const T& value)
{
    // The value goes through a typed set into a new store and comes back as raw text, so the
    // comparison uses the store's own conversion and not a second one written here. A new server
    // for each call keeps one key's value from reaching the next.
    ConfigurationServer server;
    // T is deduced from the value, so the probe key has the same type as the setting being
    // checked. Its own default plays no part, since a value is set before the read.
    constexpr SettingKey<T> probe{"SettingKeysTest::probe", T{}};
    server.getConfiguration().set(probe, value);
    // The raw read returns the text as it is stored, without expanding references of the ${name}
    // form. It throws if the key has no value, so the set has to come first.
    return server.getConfiguration().get()->getRawString(probe.name());
}

std::string storedText(const char* value)
{
    // This overload is preferred to the template when the argument is a plain character pointer;
    // the template would otherwise build a key of pointer type. Text needs no conversion, so
    // TVRASTAT.TXT is compared as it stands. The pointer must not be null.
    return value;
}

TEST(SettingKeys, TextsAreDistinctAndEachDefaultIsTheKnownOne)
{
    // Collects the text of each key visited. It shows duplicates during the walk and table rows
    // without a key after it.
    std::set<std::string> seen;
    // Unknown texts are gathered here and reported once after the walk, so one new key does not
    // hide problems in the others.
    std::set<std::string> unexpected;
    // The parameter is generic because keys have different value types. The body is compiled for
    // each of them, and the type of the default picks the storedText overload.
    Keys::forEachSettingKey([&](const auto& key) {
        const std::string text = key.name();
        // Insertion fails for a text already seen. Two keys with one text would share a single
        // stored value, and setting one would change the other.
        EXPECT_TRUE(seen.insert(text).second) << "two keys of the text " << text;
        EXPECT_FALSE(text.empty());
        const auto expected = kExpectedDefaults.find(text);
        if (expected == kExpectedDefaults.end()) {
            unexpected.insert(text);
            // Leaves the check of this key alone, not the walk. Without it the line below would
            // dereference the end iterator.
            return;
        }
        // The comparison is made on stored text, so a character default appears as its code: 'F'
        // for Tovra::FlagMBR is 70 in the table.
        EXPECT_EQ(storedText(key.defaultValue()), expected->second) << text;
    });
    // The message is built when the check fails, so begin() is not dereferenced on an empty set.
    // It names the first unknown text in sort order; there may be more.
    EXPECT_TRUE(unexpected.empty()) << *unexpected.begin() << " is no known key";
    // The other direction: a table row that no key visited. A renamed key therefore fails twice,
    // its new text as unknown and its old one as missing.
    for (const auto& [text, value] : kExpectedDefaults)
        EXPECT_TRUE(seen.count(text) == 1) << text << " is missing from the table";
}

TEST(SettingKeys, UnsetKeysReadTheirDefaultAndSetKeysTheirValue)
{
    // Nothing has been set in this new server, so the reads that follow must fall back to
    // defaults.
    ConfigurationServer server;
    auto store = server.getConfiguration();
    EXPECT_EQ(store.get(Keys::kFlagMBR), 'F');
    EXPECT_TRUE(store.get(Keys::kReadDumpHeader));
    EXPECT_EQ(store.get(Keys::kCreateEFISystem), -1);
    EXPECT_EQ(store.get(Keys::kDumpLogFile), "TVRASTAT.TXT");
    // The second argument takes the place of the key's own default, 1, for this one read.
    EXPECT_EQ(store.get(Keys::kTargetDiskFormat, 13), 13);
    // The key was read above and still counts as unset, so reading a default does not store it.
    EXPECT_FALSE(store.has(Keys::kFlagMBR));

    store.set(Keys::kFlagMBR, 'N');
    // The default is true, so this shows that a stored false is kept apart from an unset key.
    store.set(Keys::kReadDumpHeader, false);
    store.set(Keys::kTargetAlignment, -1);
    // The largest signed 64-bit value, far beyond 32 bits, shows that the size is not narrowed on
    // its way into the store.
    store.set(Keys::kSpanSplit, 0x7FFFFFFFFFFFFFFFull);
    store.set(Keys::kDumpLogFile, "RUN.TXT");
    EXPECT_TRUE(store.has(Keys::kFlagMBR));
    EXPECT_EQ(store.get(Keys::kFlagMBR), 'N');
    EXPECT_EQ(store.get(Keys::kTargetDiskFormat, 13), 13);
    // The store keeps the same texts as the untyped setters wrote.
    Poco::Util::AbstractConfiguration& raw = *store.get();
    // The character is stored as its decimal code, 78 for 'N', and not as the letter. Anything
    // that reads this setting as raw text has to expect the number.
    EXPECT_EQ(raw.getRawString("Tovra::FlagMBR"), "78");
    EXPECT_EQ(raw.getRawString("Tovra::readDumpHeader"), "false");
    EXPECT_EQ(raw.getRawString("Tovra::TargetAlignment"), "-1");
    EXPECT_EQ(raw.getRawString("Tovra::SpanSplit"), "9223372036854775807");
    EXPECT_EQ(raw.getRawString("Tovra::DumpLogFile"), "RUN.TXT");
    // The service reads and writes the same store.
    EXPECT_EQ(server.get(Keys::kFlagMBR), 'N');
    server.set(Keys::kFlagQuiet, true);
    EXPECT_TRUE(store.get(Keys::kFlagQuiet));
}

TEST(SettingKeys, RestoredPartitionKeysAreNumberedInTheirGroup)
{
    // The index lands between the group name and the field name, counts from 0 and is written
    // without padding, so 12 gives Tovra::Volumes.12.Type.
    EXPECT_STREQ(Keys::kVolumeSize.at(0).name(), "Tovra::Volumes.0.Size");
    EXPECT_STREQ(Keys::kVolumeType.at(12).name(), "Tovra::Volumes.12.Type");
    EXPECT_STREQ(Keys::kVolumeLetter.at(3).name(), "Tovra::Volumes.3.Letter");
    // The closing dot limits the check to keys inside the group; a key whose name merely begins
    // with the same letters does not match.
    const std::string group = std::string(Keys::kVolumes) + ".";
    Keys::forEachSettingKey([&](const auto& key) {
        // A result of 0 would mean that the text starts with the group name. Such a key would be
        // deleted along with the volumes when the group is removed.
        EXPECT_NE(std::string(key.name()).rfind(group, 0), 0u) << key.name() << " lies in the group";
    });

    ConfigurationServer server;
    auto store = server.getConfiguration();
    // An index that was never set reads as '*' for the letter and as empty text for the size.
    EXPECT_EQ(store.get(Keys::kVolumeLetter.at(1)), '*');
    EXPECT_EQ(store.get(Keys::kVolumeSize.at(1)), "");
    store.set(Keys::kVolumeLetter.at(1), 'C');
    store.set(Keys::kVolumeSize.at(2), "50%");
    // Letters follow the same rule as other character settings: 'C' is stored as 67.
    EXPECT_EQ(store.get()->getRawString("Tovra::Volumes.1.Letter"), "67");
    EXPECT_EQ(store.get(Keys::kVolumeSize.at(2)), "50%");
    // Removing the group removes each of its keys.
    store.get()->remove(Keys::kVolumes);
    // The two keys have different indexes and fields, so one call has cleared more than a single
    // volume. Poco separates levels at dots and not at colons, which makes Tovra::Volumes one
    // level with the numbers below it.
    EXPECT_FALSE(store.has(Keys::kVolumeLetter.at(1)));
    EXPECT_FALSE(store.has(Keys::kVolumeSize.at(2)));
}

TEST(SettingKeys, TextThatIsNoValueOfTheKeysTypeIsRefused)
{
    ConfigurationServer server;
    auto store = server.getConfiguration();
    // The untyped setter accepts any text, which makes it possible to put a word under a key whose
    // type is int.
    store.setString("Tovra::FlagImplode", "high");
    // The error comes at the read, not at the write. The read throws and does not quietly return
    // the default of 0, so code reading settings entered as text must be ready for the exception.
    EXPECT_THROW(store.get(Keys::kFlagImplode), Poco::SyntaxException);
}

// A key gives its own type; a value of another type does not pass.
template <class Key, class Value>
concept Settable = requires(Tovra::Utilities::ConfigurationRef store, const Key& key, Value value) {
    // The call is examined by the compiler and never run. The concept turns false when overload
    // resolution finds no matching set; an error inside the body of a matching set would not show
    // here.
    store.set(key, value);
};
// Nothing is evaluated inside decltype, so no server is created. The match is exact: a reference
// or a wider integer would fail.
static_assert(std::same_as<decltype(std::declval<ConfigurationServer&>().get(Keys::kFlagImplode)), int>);
// The default of 1992294400 would fit in an int, but the test above stores a value that needs the
// full width.
static_assert(std::same_as<decltype(std::declval<ConfigurationServer&>().get(Keys::kSpanSplit)), std::uint64_t>);
// The default is handed in as a character pointer, yet a read gives a std::string by value, which
// the caller owns.
static_assert(std::same_as<decltype(std::declval<ConfigurationServer&>().get(Keys::kDumpFile)), std::string>);
static_assert(!Settable<SettingKey<bool>, std::string>);
static_assert(!Settable<SettingKey<std::string>, int>);
// This positive case gives the two refusals above their meaning: if Settable were false for all
// types, they would hold without proving anything.
static_assert(Settable<SettingKey<std::string>, const char*>);

} // namespace
