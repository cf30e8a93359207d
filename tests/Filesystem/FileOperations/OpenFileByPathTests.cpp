/*
 * Opens host files through the service by drive path and checks the result codes, the stream
 * handed back and the bytes that reach the host folder. A raw stream is read and written directly,
 * while lfo_iostream adds line-end translation and standard seeking on top of such a stream. The
 * expected codes are written as numbers, so a change of numbering in the service shows up here.
 */
#include "FileOperationsFixture.h"

#include "Filesystem/FileOperations/LfoIostream.h"
#include "Filesystem/Host/Win32LfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"

#include <string>

namespace {

using namespace Tovra::Filesystem;
using FileOperationsTest::ServiceTest;

class OpenFileByPathTest : public ServiceTest {};

TEST_F(OpenFileByPathTest, CodesOfTheOpenModes)
{
    writeFile("present.txt", "abc");
    makeDirectory("sub");
    LfoStreamRef stream;

    // Both create-new modes refuse an existing file with 14 and leave the stream reference empty.
    EXPECT_EQ(service_->openFileByPath(u"T:\\present.txt", lfoReadWriteCreateNew, stream), 14);
    EXPECT_FALSE(stream);
    EXPECT_EQ(service_->openFileByPath(u"T:\\present.txt", lfoWriteCreateNew, stream), 14);

    ASSERT_EQ(service_->openFileByPath(u"T:\\present.txt", lfoReadOpenExisting, stream), 0);
    char bytes[8] = {};
    // Eight bytes are asked for and three exist: the return value is the count read, not an error.
    EXPECT_EQ(stream->read(bytes, 8), 3);
    EXPECT_EQ(std::string(bytes, 3), "abc");
    stream.reset();

    // A missing file in an existing directory is created and opened for
    // reading and writing, whatever the caller's mode.
    ASSERT_EQ(service_->openFileByPath(u"T:\\sub\\new.bin", lfoWriteTruncateOrCreate, stream), 0);
    EXPECT_EQ(stream->write("xy", 2), 2);
    // The write left the position at 2, so it must go back to 0 before the two bytes can be read.
    stream->setPos(0);
    EXPECT_EQ(stream->read(bytes, 2), 2);
    stream.reset();
    EXPECT_EQ(readFile("sub/new.bin"), "xy");

    EXPECT_EQ(service_->openFileByPath(u"T:\\sub\\missing.txt", lfoReadOpenExisting, stream), 5);
    // Just the file itself is ever created: a missing parent directory gives 5, and the check
    // below proves that it was not made on the way.
    EXPECT_EQ(service_->openFileByPath(u"T:\\nodir\\new.txt", lfoReadWriteTruncateOrCreate, stream), 5);
    EXPECT_FALSE(exists("nodir"));
    EXPECT_EQ(service_->openFileByPath(u"Q:\\x.txt", lfoReadOpenExisting, stream), 7);
    EXPECT_EQ(service_->openFileByPath(u"", lfoReadOpenExisting, stream), 6);
    EXPECT_FALSE(stream);
}

TEST_F(OpenFileByPathTest, BeforeTheManagerExistsTheHostFilesServe)
{
    writeFile("early.txt", "early");
    Corvane::CorvaneMgr bare(false);
    Corvane::CorvaneService early(bare);
    // Takes the file-access manager out while the bare service works on the same host files. It is
    // put back at the end so that TearDown finds the service manager as SetUp left it.
    services_->removeObject(manager_);
    LfoStreamRef stream;
    EXPECT_EQ(early.openFileByPath(u"T:\\early.txt", lfoReadOpenExisting, stream), 0);
    EXPECT_TRUE(stream);
    EXPECT_EQ(early.openFileByPath(u"T:\\gone.txt", lfoReadOpenExisting, stream), 5);
    // The host back-end answers a file it cannot open as not found.
    auto held = Win32LfoStream::make(u"T:\\early.txt", u"", lfoReadOpenExisting, lfoShareNone, 0, true);
    ASSERT_TRUE(held);
    EXPECT_EQ(early.openFileByPath(u"T:\\early.txt", lfoReadWriteOpenExisting, stream), 5);
    EXPECT_EQ(early.openFileByPath(u"", lfoReadOpenExisting, stream), 6);
    services_->addObject(manager_, false);
}

TEST_F(OpenFileByPathTest, TheIostreamTranslatesLineEnds)
{
    lfo_iostream* out = nullptr;
    // A null result pointer is refused with 16 before the path is touched, so no empty file is
    // left behind.
    EXPECT_EQ(service_->openFileStream(u"T:\\text.txt", lfoReadWriteTruncateOrCreate, nullptr), 16);
    EXPECT_FALSE(exists("text.txt"));
    ASSERT_EQ(service_->openFileStream(u"T:\\text.txt", lfoReadWriteTruncateOrCreate, &out), 0);
    *out << "a\nb" << std::flush;
    // The caller owns the stream it was given and ends it with delete.
    delete out;
    EXPECT_EQ(readFile("text.txt"), "a\r\nb");

    lfo_iostream* in = nullptr;
    ASSERT_EQ(service_->openFileStream(u"T:\\text.txt", lfoReadOpenExisting, &in), 0);
    std::string text(std::istreambuf_iterator<char>(*in), {});
    EXPECT_EQ(text, "a\nb");
    delete in;

    // A carriage return is dropped before a line feed alone. Here one stands before 'x' and one at
    // the very end, where no byte follows to look at, and both must come through.
    writeFile("cr.txt", "\rx\r");
    ASSERT_EQ(service_->openFileStream(u"T:\\cr.txt", lfoReadOpenExisting, &in), 0);
    EXPECT_EQ(in->get(), '\r');
    EXPECT_EQ(in->get(), 'x');
    EXPECT_EQ(in->get(), '\r');
    EXPECT_EQ(in->get(), std::char_traits<char>::eof());
    delete in;
}

TEST_F(OpenFileByPathTest, PeekPutBackAndSeeks)
{
    // 90 letters and 10 digits make 100 bytes, so offset 90 holds '0'.
    writeFile("hundred.bin", std::string(90, 'a') + "0123456789");
    LfoStreamRef stream;
    ASSERT_EQ(service_->openFileByPath(u"T:\\hundred.bin", lfoReadWriteOpenExisting, stream), 0);
    lfo_iostream io(stream, true);

    EXPECT_EQ(io.peek(), 'a');
    EXPECT_EQ(io.get(), 'a');
    // The earlier peek must not show in the position of the underlying stream: one byte taken
    // means 1, and unget brings it back to 0.
    EXPECT_EQ(stream->getPos(), 1);
    EXPECT_TRUE(io.unget());
    EXPECT_EQ(stream->getPos(), 0);

    // Relative to the end, a positive offset counts back.
    EXPECT_EQ(io.rdbuf()->pubseekoff(10, std::ios_base::end), 90);
    EXPECT_EQ(io.get(), '0');
    // 200 back from 100 would be -100. The seek fails and the position stays at 91, where the last
    // get left it.
    EXPECT_EQ(io.rdbuf()->pubseekoff(200, std::ios_base::end), std::streampos(-1));
    EXPECT_EQ(stream->getPos(), 91);
    EXPECT_EQ(io.rdbuf()->pubseekoff(-1, std::ios_base::cur), 90);

    // 5 GiB does not fit in 32 bits, so a narrowed offset would come back changed. It also lies
    // far past the end of the 100 bytes, which a seek allows.
    const std::int64_t far = 5ll << 30;
    EXPECT_EQ(static_cast<std::int64_t>(io.rdbuf()->pubseekpos(far)), far);
    EXPECT_EQ(stream->getPos(), far);

    io.close();
    EXPECT_EQ(io.rdbuf()->sgetc(), std::char_traits<char>::eof());
    EXPECT_FALSE(io.rdbuf()->isOpen());
}

} // namespace
