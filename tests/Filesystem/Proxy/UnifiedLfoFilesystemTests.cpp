#include "../Host/HostTreeFixture.h"

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Host/Win32LfoFilesystem.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Proxy/UnifiedLfoFilesystem.h"
#include "Filesystem/Proxy/UnifiedLfoStream.h"
#include "Filesystem/Status/ErrorFilesystemError.h"

#include <functional>
#include <memory>

namespace {

using namespace Tovra::Filesystem;
using Tovra::ExtLib::XFileIoError;

// The status code an operation fails with, -1 when it does not fail.
int failureCode(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const XFileIoError& error) {
        const auto* payload = dynamic_cast<const ErrorFilesystemError*>(error.getError().get());
        return payload != nullptr ? payload->status.code() : -2;
    }
    return -1;
}

class UnifiedLfoFilesystemTest : public FilesystemTest::HostTreeTest {
protected:
    LfoFilesystemRef hostVolume() { return LfoFilesystemRef(Win32LfoFilesystem::make(u"T:\\")); }
    UnifiedLfoFilesystemRef makeProxy(bool readOnly = false)
    {
        return std::make_shared<UnifiedLfoFilesystem>(FilesystemDescriptor{}, hostVolume(), true, readOnly);
    }
};

TEST_F(UnifiedLfoFilesystemTest, ForwardsAndWrapsWhatItHandsOut)
{
    auto proxy = makeProxy();
    EXPECT_EQ(proxy->getVolumeName(), u"");
    EXPECT_TRUE(proxy->isCaseSensitive());
    auto root = proxy->getRootDirectory();
    auto img = root->find(u"img");
    ASSERT_TRUE(img);
    EXPECT_TRUE(img->isDirectory());
    EXPECT_FALSE(root->find(u"missing"));
    EXPECT_FALSE(proxy->findDirectoryEntry({u"missing"}));
    auto iterator = img->getIterator(u"a.*");
    ASSERT_FALSE(iterator->atEnd());
    EXPECT_EQ(iterator->get()->getName(), u"a.tov");
    auto stream = img->openFile(u"a.tov", lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    char data[5] = {};
    EXPECT_EQ(stream->read(data, 5), 5);
    EXPECT_EQ(std::string(data, 5), "image");
    EXPECT_TRUE(std::dynamic_pointer_cast<UnifiedLfoStream>(stream));
}

TEST_F(UnifiedLfoFilesystemTest, DetachedObjectsFailWithTheirStatus)
{
    auto proxy = makeProxy();
    auto entry = proxy->getDirectoryEntry({u"img", u"a.tov"});
    auto iterator = proxy->getRootDirectory()->getIterator(u"*");
    auto stream = proxy->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    proxy->detach(false);
    EXPECT_EQ(failureCode([&] { proxy->getVolumeName(); }), FilesystemStatus::fsUnmounted);
    EXPECT_EQ(failureCode([&] { proxy->getRootDirectory(); }), FilesystemStatus::fsUnmounted);
    EXPECT_EQ(failureCode([&] { entry->getName(); }), FilesystemStatus::fsDirectoryClosed);
    EXPECT_EQ(failureCode([&] { iterator->positionAtNext(); }), FilesystemStatus::fsDirectoryClosed);
    char byte;
    EXPECT_EQ(failureCode([&] { stream->read(&byte, 1); }), FilesystemStatus::fsStreamClosed);
    try {
        entry->getSize();
    } catch (const XFileIoError& error) {
        EXPECT_EQ(error.getFileName(), u"img\\a.tov");
    }
    // The proxy's own end leaves held wrappers closed.
    auto other = makeProxy();
    auto held = other->getDirectoryEntry({u"img"});
    other.reset();
    EXPECT_EQ(failureCode([&] { held->isDirectory(); }), FilesystemStatus::fsDirectoryClosed);
}

TEST_F(UnifiedLfoFilesystemTest, AStreamGoesOnAtItsPositionAfterABackEndSwitch)
{
    auto proxy = makeProxy();
    auto stream = proxy->openFile({u"img", u"new.tov"}, lfoReadWriteTruncateOrCreate, StreamId(), lfoShareAutomatic, 0);
    ASSERT_EQ(stream->write("0123456789", 10), 10);
    stream->setPos(4);
    auto entry = proxy->getDirectoryEntry({u"img", u"a.tov"});
    auto iterator = proxy->getRootDirectory()->getIterator(u"*");
    auto gone = proxy->openFileIfFound({u"img", u"b.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    ASSERT_TRUE(gone);

    proxy->detach(true);
    writeFile("img/a.tov", "changed while switching");
    ASSERT_EQ(::unlink((dir_ + "/img/b.tov").c_str()), 0);
    proxy->reattach(hostVolume(), false);
    EXPECT_FALSE(proxy->isNative());

    // Reopened without truncation, at the saved position.
    char data[6] = {};
    EXPECT_EQ(stream->read(data, 6), 6);
    EXPECT_EQ(std::string(data, 6), "456789");
    EXPECT_EQ(readFile("img/new.tov"), "0123456789");
    // The entry is resolved again by its path; the iterator stays closed.
    EXPECT_EQ(entry->getSize(), 23);
    EXPECT_EQ(failureCode([&] { iterator->atEnd(); }), FilesystemStatus::fsDirectoryClosed);
    // The file opened if found went away: detached, no error until used.
    char byte;
    EXPECT_EQ(failureCode([&] { gone->read(&byte, 1); }), FilesystemStatus::fsStreamClosed);
}

TEST_F(UnifiedLfoFilesystemTest, ReleasedStreamsCountUntilTheNextWrap)
{
    auto proxy = makeProxy(true);
    auto stream = proxy->openFile({u"img", u"a.tov"}, lfoReadOpenExisting, StreamId(), lfoShareAutomatic, 0);
    EXPECT_EQ(proxy->getOpenStreamCount(), 1u);
    stream.reset();
    EXPECT_EQ(proxy->getOpenStreamCount(), 1u);
    proxy->getRootDirectory();
    EXPECT_EQ(proxy->getOpenStreamCount(), 0u);

    // The host back-end always promotes.
    EXPECT_TRUE(proxy->isReadOnly());
    EXPECT_TRUE(proxy->promoteReadOnlyToReadWrite());
    EXPECT_FALSE(proxy->isReadOnly());
}

TEST_F(UnifiedLfoFilesystemTest, CloseIsForwardedOnlyByTheLastHolder)
{
    struct CountingStream : LfoStream {
        int closes = 0;
        std::int64_t getPos() override { return 0; }
        void setPos(std::int64_t) override {}
        std::int64_t read(void*, std::int64_t) override { return 0; }
        std::int64_t write(const void*, std::int64_t) override { return 0; }
        bool isEof() override { return true; }
        std::uint32_t getType() override { return 1; }
        std::u16string getName() override { return {}; }
        std::int64_t getLength() override { return 0; }
        void setLength() override {}
        void close() override { ++closes; }
    };
    auto inner = std::make_shared<CountingStream>();
    UnifiedLfoStream shared(inner, {u"x"}, lfoReadOpenExisting, lfoShareAutomatic, 0);
    shared.close();
    EXPECT_EQ(inner->closes, 0);
    auto* raw = inner.get();
    inner.reset();
    shared.close();
    EXPECT_EQ(raw->closes, 1);
}

TEST_F(UnifiedLfoFilesystemTest, HardLinksThroughTheProxyReachTheHostFile)
{
    auto proxy = makeProxy();
    auto existing = proxy->getDirectoryEntry({u"img", u"a.tov"});
    auto link = proxy->getDirectoryEntry({u"empty"})->createHardLink(u"link.tov", existing);
    ASSERT_TRUE(link);
    EXPECT_EQ(readFile("empty/link.tov"), "image data");
    EXPECT_EQ(link->getNumberOfHardLinks(), 3u);
}

} // namespace
