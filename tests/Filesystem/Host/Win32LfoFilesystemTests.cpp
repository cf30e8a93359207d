#include "HostTreeFixture.h"

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Host/Win32LfoDirectoryEntry.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Platform/Error.h"
#include "Platform/HostFiles.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <vector>

namespace {

using namespace Tovra::Filesystem;
using FilesystemTest::HostTreeTest;
using Tovra::ExtLib::XFileIoError;
using Tovra::ExtLib::XFileOpenError;

std::uint32_t win32ErrorOf(const XFileOpenError& error)
{
    const auto* payload = dynamic_cast<const Tovra::Core::ErrorWin32*>(error.getError().get());
    return payload != nullptr ? payload->getErrorCode() : 0xFFFFFFFF;
}

class Win32LfoFilesystemTest : public HostTreeTest {
protected:
    void SetUp() override
    {
        HostTreeTest::SetUp();
        fs_.reset(Win32LfoFilesystem::make(u"T:\\"));
        ASSERT_TRUE(fs_);
    }
    std::string text(const LfoStreamRef& stream)
    {
        std::string data(static_cast<std::size_t>(stream->getLength()), '\0');
        stream->setPos(0);
        stream->read(data.data(), static_cast<std::int64_t>(data.size()));
        return data;
    }
    std::vector<std::u16string> list(const LfoDirectoryEntryRef& directory, const std::u16string& pattern = u"*")
    {
        std::vector<std::u16string> names;
        auto iterator = directory->getIterator(pattern);
        for (bool more = !iterator->atEnd(); more; more = iterator->positionAtNext())
            names.push_back(iterator->get()->getName());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<Win32LfoFilesystem> fs_;
};

TEST(Win32HostPaths, FullPathNamesAreSplitIntoRootAndRest)
{
    struct Case {
        const char16_t* path;
        bool accepted;
        const char16_t* root;
        const char16_t* rest;
    } cases[] = {
        {u"1.1:\\dir\\file", false, u"", u""},
        {u"\\\\server\\share", false, u"", u""},
        {u"\\\\server\\", false, u"", u""},
        {u"\\\\server\\share\\dir", true, u"\\\\server\\share\\", u"dir"},
        {u"\\\\?\\C:\\x", false, u"", u""},
        {u"C:\\img\\..\\a.tov", true, u"C:\\", u"a.tov"},
        {u"d:/x/y", true, u"D:\\", u"x\\y"},
    };
    for (const auto& c : cases) {
        std::u16string root = u"unchanged", rest = u"unchanged";
        EXPECT_EQ(getFullPathName(c.path, root, rest), c.accepted);
        EXPECT_EQ(root, c.accepted ? std::u16string(c.root) : u"unchanged");
        EXPECT_EQ(rest, c.accepted ? std::u16string(c.rest) : u"unchanged");
    }
    // A bare drive takes its current directory.
    WCHAR current[780];
    const DWORD length = GetCurrentDirectoryW(780, current);
    std::u16string root, rest;
    ASSERT_TRUE(getFullPathName(std::u16string(current, 2), root, rest));
    EXPECT_EQ(root, std::u16string(current, 3));
    EXPECT_EQ(rest, std::u16string(current + 3, length - 3));

    EXPECT_EQ(makeHostPath(u"C:\\", PathComponents{}), u"C:\\");
    EXPECT_EQ(makeHostPath(u"C:\\", PathComponents{u"a", u"b c"}), u"C:\\a\\b c");
    EXPECT_EQ(appendStreamName(u"C:\\f", StreamId()), u"C:\\f");
    EXPECT_EQ(appendStreamName(u"C:\\f", StreamId(1, u"s1")), u"C:\\f:s1");
}

TEST(Win32HostPaths, LongestStreamNamesAreTakenFromTheirBackupNames)
{
    const std::u16string longest(255, u'n');
    EXPECT_EQ(streamNameFromBackupName(u":" + longest + u":$DATA"), longest);
    EXPECT_EQ(streamNameFromBackupName(u":s1:$DATA"), u"s1");
    EXPECT_EQ(streamNameFromBackupName(u":abc"), u"abc");
    EXPECT_EQ(streamNameFromBackupName(u""), u"");
}

TEST_F(Win32LfoFilesystemTest, MakesRootsAndPathsOfTheMachine)
{
    EXPECT_EQ(Win32LfoFilesystem::make(u"Q:\\"), nullptr);
    std::unique_ptr<Win32LfoFilesystem> file(Win32LfoFilesystem::make(u"T:\\readonly.txt"));
    EXPECT_FALSE(file);
    std::u16string rest;
    std::unique_ptr<Win32LfoFilesystem> fs(Win32LfoFilesystem::makeForPath(u"T:\\img\\a.tov", rest));
    ASSERT_TRUE(fs);
    EXPECT_EQ(rest, u"img\\a.tov");
    EXPECT_EQ(fs->getRootPath(), u"T:\\");
    auto stream = fs->openFile(splitPath(rest), lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    ASSERT_TRUE(stream);
    EXPECT_EQ(text(stream), "image data");

    // The host folder is no FAT or NTFS volume: case sensitive, long names not promised.
    EXPECT_EQ(fs->getKind(), Win32FilesystemKind::Other);
    EXPECT_TRUE(fs->isCaseSensitive());
    EXPECT_FALSE(fs->supportsHardLinks());
    EXPECT_FALSE(fs->isNtfs());
    EXPECT_EQ(fs->getMaximumFileSize(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(fs->getPreferredAlignment(), 0x100000u);
    EXPECT_FALSE(fs->resize(1000));
    EXPECT_EQ(fs->getVolumeName(), u"");
}

TEST_F(Win32LfoFilesystemTest, SpaceIsTheHostsAndUnknownSpaceIsNone)
{
    struct statvfs host{};
    ASSERT_EQ(::statvfs(dir_.c_str(), &host), 0);
    EXPECT_EQ(fs_->getTotalBytes(), static_cast<std::int64_t>(host.f_blocks * host.f_frsize));
    EXPECT_GT(fs_->getFreeBytes(), 0);

    // The volume goes away: both queries fail.
    Tovra::Platform::Machine::install(Tovra::Platform::Machine());
    std::int64_t total = -1, free = -1;
    EXPECT_FALSE(fs_->getSpaceInformation(total, free));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(free, 0);
    EXPECT_EQ(fs_->getFreeBytes(), 0);
}

TEST_F(Win32LfoFilesystemTest, EntriesDescribeTheTree)
{
    auto root = fs_->getRootDirectory();
    EXPECT_TRUE(root->isDirectory());
    EXPECT_EQ(root->getName(), u"");
    EXPECT_EQ(list(root), (std::vector<std::u16string>{u"Caf\u00e9 dir", u"empty", u"img", u"readonly.txt",
                                                       u"soft.tov"}));
    EXPECT_TRUE(list(fs_->getDirectoryEntry({u"empty"})).empty());
    EXPECT_EQ(list(fs_->getDirectoryEntry({u"Caf\u00e9 dir"})), (std::vector<std::u16string>{u"n\u00fcmber one.txt"}));
    EXPECT_EQ(list(root, u"*.TOV"), (std::vector<std::u16string>{u"soft.tov"}));

    auto file = fs_->getDirectoryEntry({u"Caf\u00e9 dir", u"n\u00fcmber one.txt"});
    EXPECT_EQ(file->getSize(), 5);
    EXPECT_TRUE(file->isFile());
    EXPECT_TRUE(file->isWritable());
    EXPECT_FALSE(file->hasAlternateName());
    EXPECT_EQ(file->getAlternateName(), u"n\u00fcmber one.txt");
    EXPECT_GT(file->getModifiedDateTime().getValue(), 0u);
    EXPECT_FALSE(fs_->getDirectoryEntry({u"readonly.txt"})->isWritable());

    // Hard links share an id and count each other; a directory has no id.
    auto a = fs_->getDirectoryEntry({u"img", u"a.tov"});
    auto b = fs_->getDirectoryEntry({u"img", u"b.tov"});
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/img/a.tov").c_str(), &st), 0);
    EXPECT_EQ(a->getId(), static_cast<std::uint64_t>(st.st_ino) & 0xFFFFFFFFFFFFull);
    EXPECT_EQ(a->getId(), b->getId());
    EXPECT_EQ(a->getNumberOfHardLinks(), 2u);
    EXPECT_EQ(fs_->getDirectoryEntry({u"img"})->getId(), 0u);
    EXPECT_EQ(fs_->getDirectoryEntry({u"img"})->getNumberOfHardLinks(), 1u);

    // Streams on a volume that is not NTFS: the unnamed one of a file only.
    EXPECT_EQ(a->getStreamCount(), 1u);
    EXPECT_FALSE(a->hasStream(StreamId(1, u"s1")));
    EXPECT_TRUE(a->hasStream(StreamId()));
    EXPECT_EQ(root->getStreamCount(), 0u);
    EXPECT_FALSE(a->isSupportedStreamId(StreamId(1, u"s1")));
    EXPECT_THROW(a->openStream(StreamId(1, u"s1"), lfoReadOpenExisting, lfoShareAutomatic, 0), XFileOpenError);
    EXPECT_FALSE(exists("img/a.tov:s1"));
    EXPECT_EQ(text(a->openStream(0u, lfoReadOpenExisting, lfoShareAutomatic, 0)), "image data");
}

TEST_F(Win32LfoFilesystemTest, MissingEntriesThrowOrAnswerEmpty)
{
    EXPECT_FALSE(fs_->findDirectoryEntry({u"missing"}));
    EXPECT_FALSE(fs_->findDirectoryEntry({u"nodir", u"missing"}));
    try {
        fs_->getDirectoryEntry({u"missing"});
        ADD_FAILURE() << "no error";
    } catch (const XFileOpenError& error) {
        EXPECT_EQ(error.getFileName(), u"T:\\missing");
        EXPECT_EQ(win32ErrorOf(error), ERROR_FILE_NOT_FOUND);
    }
    auto root = fs_->getRootDirectory();
    EXPECT_FALSE(root->find(u"."));
    EXPECT_FALSE(fs_->getDirectoryEntry({u"img"})->find(u"."));
    ASSERT_TRUE(root->find(u"img"));
    auto iterator = root->getIterator(u"nothing*");
    EXPECT_TRUE(iterator->atEnd());
    EXPECT_TRUE(fs_->getDirectoryEntry({u"img", u"a.tov"})->getIterator(u"*") == nullptr);
    EXPECT_EQ(Win32LfoDirectoryEntry::hostPathOf(root), u"T:\\");
    // An iterator over a missing directory is at its end.
    EXPECT_TRUE(std::static_pointer_cast<Win32LfoDirectoryEntry>(fs_->getDirectoryEntry({u"empty"}))
                    ->getIterator(u"gone\\*")
                    ->atEnd());
    EXPECT_FALSE(fs_->openFileIfFound({u"missing"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0));
    EXPECT_THROW(fs_->openFile({u"missing"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0), XFileOpenError);
}

TEST_F(Win32LfoFilesystemTest, OpenModesAndSharing)
{
    auto created = fs_->openFile({u"new.tov"}, lfoWriteCreateNew, StreamId(), lfoShareAutomatic, 0);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isEof());
    EXPECT_EQ(created->write("hello", 5), 5);
    created.reset();
    EXPECT_THROW(fs_->openFile({u"new.tov"}, lfoWriteCreateNew, StreamId(), lfoShareAutomatic, 0), XFileOpenError);
    fs_->openFile({u"new.tov"}, lfoWriteTruncateOrCreate, StreamId(), lfoShareAutomatic, 0);
    EXPECT_EQ(readFile("new.tov"), "");

    // A held file without sharing: empty after the one retry, or error 32.
    auto holder = fs_->openFile({u"img", u"a.tov"}, lfoReadWriteOpenExisting, StreamId(), lfoShareAutomatic, 0);
    EXPECT_FALSE(fs_->openFileIfFound({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0));
    try {
        fs_->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
        ADD_FAILURE() << "no error";
    } catch (const XFileOpenError& error) {
        EXPECT_EQ(win32ErrorOf(error), ERROR_SHARING_VIOLATION);
    }
    // Metadata opens are let in.
    EXPECT_TRUE(fs_->openFile({u"img", u"a.tov"}, lfoAttributesOnly, StreamId(), lfoShareAutomatic, 0));
    holder.reset();

    // Readers with share 0 let other readers in.
    auto reader = fs_->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    EXPECT_TRUE(fs_->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0));
    EXPECT_FALSE(fs_->openFileIfFound({u"img", u"a.tov"}, lfoReadWriteOpenExisting, StreamId(), lfoShareAutomatic, 0));
    reader.reset();

    // Mode 9 opens a directory.
    EXPECT_TRUE(fs_->openFile({u"img"}, lfoAttributesOnly, StreamId(), lfoShareAutomatic, 0));
    EXPECT_THROW(fs_->openFile({u"img"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0), XFileOpenError);

    // Lengths end at the position.
    auto stream = fs_->openFile({u"len"}, lfoReadWriteOpenOrCreate, StreamId(), lfoShareAutomatic, 0);
    stream->write("0123456789", 10);
    stream->setPos(1000);
    stream->setLength();
    EXPECT_EQ(stream->getLength(), 1000);
    stream->setPos(0);
    stream->setAllocatedLength(5000);
    EXPECT_EQ(stream->getLength(), 0);
    EXPECT_EQ(stream->getType(), 1u);
    EXPECT_EQ(stream->getName(), u"");
}

TEST_F(Win32LfoFilesystemTest, AttributesAndExecutablesThroughEntries)
{
    auto file = fs_->getDirectoryEntry({u"img", u"a.tov"});
    file->setHidden(true);
    file->setWritable(false);
    EXPECT_TRUE(file->isHidden());
    EXPECT_FALSE(file->isWritable());
    EXPECT_EQ(GetFileAttributesW(u"T:\\img\\a.tov"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    file->setWritable(true);
    EXPECT_EQ(GetFileAttributesW(u"T:\\img\\a.tov"), FILE_ATTRIBUTE_HIDDEN);
    file->setArchive(true);
    file->setHidden(false);
    EXPECT_EQ(GetFileAttributesW(u"T:\\img\\a.tov"), FILE_ATTRIBUTE_ARCHIVE);
    file->setReadable(false);
    EXPECT_TRUE(file->isReadable());

    std::string exe(64, '\0');
    exe[0] = 'M';
    exe[1] = 'Z';
    writeFile("tool.exe", exe);
    auto tool = fs_->getDirectoryEntry({u"tool.exe"});
    EXPECT_TRUE(tool->isExecutable());
    tool->setExecutable(true);
    try {
        tool->setExecutable(false);
        ADD_FAILURE() << "no error";
    } catch (const XFileIoError& error) {
        const auto* payload = dynamic_cast<const ErrorFilesystemError*>(error.getError().get());
        ASSERT_NE(payload, nullptr);
        EXPECT_EQ(payload->status.code(), FilesystemStatus::fsNotSupported);
    }
    EXPECT_FALSE(file->isExecutable());

    const Tovra::Utilities::DateTime when(Tovra::Utilities::DateTime::kUnixEpoch + 1'234'567'890ull * 10'000'000);
    file->setModifiedDateTime(when);
    EXPECT_EQ(file->getModifiedDateTime(), when);
    struct stat st{};
    ASSERT_EQ(::stat((dir_ + "/img/a.tov").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'234'567'890);
    EXPECT_THROW(file->setCreationDateTime(when), XFileIoError);
    fs_->getDirectoryEntry({u"img"})->setLastAccessDateTime(when);

    std::vector<std::uint8_t> descriptor{1, 2, 3};
    EXPECT_FALSE(file->getSecurityDescriptor(descriptor));
    EXPECT_EQ(descriptor.size(), 3u);
    EXPECT_FALSE(file->setSecurityDescriptor(descriptor));
}

TEST_F(Win32LfoFilesystemTest, ChildrenAreCreatedLinkedRenamedAndDeleted)
{
    auto root = fs_->getRootDirectory();
    auto directory = fs_->createDirectory({u"new dir"}, 0);
    ASSERT_TRUE(directory->isDirectory());
    EXPECT_THROW(fs_->createDirectory({u"new dir"}, 0), XFileOpenError);
    auto child = directory->createChildFile(u"\u00e9t\u00e9.txt", 0);
    EXPECT_TRUE(child->isFile());
    EXPECT_THROW(directory->createChildFile(u"\u00e9t\u00e9.txt", 0), XFileOpenError);
    directory->createChildDirectory(u"inner", 0);

    auto link = directory->createHardLink(u"x\\linked.tov", fs_->getDirectoryEntry({u"img", u"a.tov"}));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->getName(), u"linked.tov");
    EXPECT_EQ(readFile("new dir/linked.tov"), "image data");
    EXPECT_EQ(link->getNumberOfHardLinks(), 3u);
    EXPECT_FALSE(directory->createHardLink(u"linked.tov", fs_->getDirectoryEntry({u"img", u"a.tov"})));
    EXPECT_FALSE(directory->createHardLink(u"dir link", fs_->getDirectoryEntry({u"img"})));

    directory->renameChild(u"linked.tov", u"renamed.tov");
    EXPECT_TRUE(exists("new dir/renamed.tov"));
    EXPECT_THROW(directory->renameChild(u"renamed.tov", u"inner"), XFileOpenError);
    auto stream = directory->openFile(u"renamed.tov", lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    EXPECT_EQ(text(stream), "image data");
    stream.reset();

    EXPECT_THROW(fs_->remove({u"new dir"}), XFileOpenError);   // not empty
    auto iterator = directory->getIterator(u"*");
    while (!iterator->atEnd()) {
        iterator->deleteAt();
        iterator->positionAtNext();
    }
    EXPECT_TRUE(list(directory).empty());
    fs_->remove({u"new dir"});
    EXPECT_FALSE(exists("new dir"));
    root->deleteChild(u"soft.tov");
    EXPECT_FALSE(exists("soft.tov"));
    EXPECT_TRUE(exists("img/a.tov"));
    EXPECT_THROW(root->deleteChild(u"missing"), XFileOpenError);
}

TEST(Win32HostLinks, ShellLinksNeedTheShellLinkClass)
{
    EXPECT_FALSE(createShellLink(u"C:\\x.lnk", u"C:\\x", u""));
}

} // namespace
