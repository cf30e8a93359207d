/*
 * Runs the stream classes against real files in a temporary folder that appears as drive T:, and
 * checks the outcome from the host's side with plain file reads. The tests go from opening and
 * refusing to open, through text and binary output and padding, to transfers larger than the
 * buffer, a sync that fails, and direct I/O in whole sectors. Output is held in a stream's buffer
 * until a sync, a flush or the close, so the point at which a test looks at the host file matters.
 * Inner blocks end a stream's life, and with it write out what is left, before the file is
 * examined.
 */
#include "OpticalMedia/Iostream/fstream.h"

#include "Platform/HostFileTestSupport.h"

#include "Platform/Error.h"
#include "Platform/File.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Iostream {
namespace {

// Drive T: on a temporary folder (on the host's disk, so direct handles are
// O_DIRECT).
class IostreamTest : public Tovra::Platform::Testing::HostFolderTest {
protected:
    std::string host(const std::string& name) const { return dir_ + "/" + name; }
    static std::string pattern(std::size_t n)
    {
        std::string data(n, '\0');
        // The second term moves the letters by one after each 251 bytes, so the text repeats after
        // 13 * 251 = 3263 bytes and not after 26. Data taken from a wrong offset is then much more
        // likely to show. Byte 0 is 'a', byte 1 is 'h', byte 251 is 'q'.
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return data;
    }
};

TEST_F(IostreamTest, OpenRefusesAnOpenBufferNoAccessAndMissingFiles)
{
    filebuf file;
    EXPECT_EQ(file.open("T:\\a.bin", 0, kShareAll), nullptr) << "neither in nor out";
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.open("T:\\missing.bin", kIn | kNoCreate, kShareAll), nullptr);
    EXPECT_EQ(file.lastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(file.firstError(), ERROR_FILE_NOT_FOUND);
    ASSERT_NE(file.open("T:\\a.bin", kOut | kBinary, kShareAll), nullptr);
    // The refusal comes before anything is created: b.bin must not exist afterwards, and the
    // buffer keeps the file it had.
    EXPECT_EQ(file.open("T:\\b.bin", kOut, kShareAll), nullptr) << "already open";
    EXPECT_TRUE(file.isOpen());
    EXPECT_FALSE(std::filesystem::exists(host("b.bin")));
    EXPECT_NE(file.close(), nullptr);

    ifstream missing("T:\\missing.bin", kBinary);
    EXPECT_EQ(missing.rdstate(), kFailBit | kBadBit);
    EXPECT_FALSE(std::filesystem::exists(host("missing.bin"))) << "an input stream creates nothing";
    // A missing file gives -1, which keeps it apart from an empty one with size 0.
    EXPECT_EQ(fileSize("T:\\missing.bin"), -1);
    EXPECT_EQ(fileSize("T:\\a.bin"), 0);
}

TEST_F(IostreamTest, TextModeWritesCrLfAndSyncsAtNewlineBinaryDoesNeither)
{
    {
        ofstream text("T:\\text.txt", kTruncate);
        ASSERT_TRUE(text.isOpen());
        text.write("a\nb", 3);
        // The count is of characters given, 3, although 4 bytes reach the file once the newline
        // has become two.
        EXPECT_EQ(text.pcount(), 3);
        EXPECT_EQ(readFile("text.txt"), "a\r\nb") << "synced after a block with a newline";
        text.put('\n');
        text.close();
        EXPECT_TRUE(text.good());
    }
    EXPECT_EQ(readFile("text.txt"), "a\r\nb\r\n");
    {
        ofstream binary("T:\\binary.bin", kTruncate | kBinary);
        binary.write("a\nb", 3);
        binary.put('\n');
        EXPECT_EQ(readFile("binary.bin"), "") << "no sync at a newline";
    }
    EXPECT_EQ(readFile("binary.bin"), "a\nb\n");

    ifstream in("T:\\text.txt");
    char got[8] = {};
    // The file holds 6 bytes, which come back as 4 characters since each CR LF pair is read as one
    // newline. Asking for 8 therefore runs into the end and sets the end state.
    in.read(got, 8);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(in.gcount())), "a\nb\n");
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.get(), kEof);
}

TEST_F(IostreamTest, FormattedTextPadsToTheWidthAndAppendWritesAtTheEnd)
{
    writeFile("log.txt", "head|");
    {
        ofstream log("T:\\log.txt", kAppend | kBinary);
        EXPECT_EQ(log.flags() & kRight, kRight) << "right-aligned by default";
        // Without an alignment flag the padding goes behind the text: "ab" in a width of 6 gets
        // four blanks after it.
        log.flags(0);
        log.width(6);
        log << "ab";
        EXPECT_EQ(log.width(), 0) << "the width holds for one text";
        log.flags(kRight);
        log.fill('.');
        log.width(5);
        log << "cd";
        // No width is set for this one, so the bar shows that the width of 5 ended with "cd",
        // which got three dots in front.
        log << "|";
    }
    EXPECT_EQ(readFile("log.txt"), "head|ab    ...cd|");
}

TEST_F(IostreamTest, LargeReadsAndWritesPassTheBufferAndSeeksStayInIt)
{
    const std::string data = pattern(100000);
    {
        ofstream out("T:\\big.bin", kTruncate | kBinary);
        out.write(data.data(), 10);
        // The first 10 bytes are still in the buffer when this large block arrives, so they must
        // reach the file ahead of it. pcount then tells of the last write alone, 99990.
        out.write(data.data() + 10, static_cast<std::int64_t>(data.size()) - 10);
        EXPECT_EQ(out.pcount(), static_cast<std::int64_t>(data.size()) - 10);
    }
    EXPECT_EQ(readFile("big.bin"), data);

    ifstream in("T:\\big.bin", kBinary);
    // One byte read first fills the buffer, so the large read has to join what is left there with
    // data from the file, starting at offset 1.
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[0]));
    std::vector<char> got(60000);
    in.read(got.data(), static_cast<std::int64_t>(got.size()));
    ASSERT_EQ(in.gcount(), 60000);
    EXPECT_EQ(std::string(got.data(), got.size()), data.substr(1, 60000));
    EXPECT_EQ(in.tellg(), 60001);
    in.seekg(70000);
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[70000]));
    in.seekg(10);
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[10])) << "back within the buffer";
    in.seekg(-2, kEnd);
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[99998]));
    EXPECT_EQ(in.get(), static_cast<unsigned char>(data[99999]));
    EXPECT_EQ(in.get(), kEof);
    EXPECT_TRUE(in.eof());
}

TEST_F(IostreamTest, AFailingSyncKeepsTheFileOpen)
{
    writeFile("ro.bin", "xyz");
    HANDLE readOnly = CreateFileA("T:\\ro.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    auto* file = new filebuf;
    ASSERT_NE(file->attach(readOnly), nullptr);
    {
        ostream out(file, kOut | kBinary);
        // The stream holds its own reference, so the one from new can go. From here the pointer is
        // good for as long as the stream lives, which is why its use stays inside this block.
        file->Release();
        out.write("abc", 3);
        // The three bytes were merely buffered; close() has to write them first, the read-only
        // handle refuses, and the file is left open with the error kept.
        EXPECT_EQ(file->close(), nullptr);
        EXPECT_TRUE(file->isOpen());
        EXPECT_EQ(file->lastError(), ERROR_ACCESS_DENIED);
        out.flush();
        EXPECT_TRUE(out.fail());
    }
    EXPECT_EQ(readFile("ro.bin"), "xyz");
}

TEST_F(IostreamTest, DirectIoReadsAndRewritesWholeSectors)
{
    const std::string data = pattern(10000);
    writeFile("direct.bin", data);
    {
        fstream io("T:\\direct.bin", kBinary | kDirect);
        ASSERT_TRUE(io.isOpen());
        io.seekg(5000);
        EXPECT_EQ(io.get(), static_cast<unsigned char>(data[5000])) << "904 bytes into the sector at 4096";
        // The position is counted in bytes, although the transfer behind it was a whole sector.
        EXPECT_EQ(io.tellg(), 5001);
        io.seekp(5000);
        // Four bytes cannot be written alone on a direct handle, so the rest of the sector must be
        // kept from what was read.
        io.write("WXYZ", 4);
        io.flush();
        EXPECT_FALSE(io.fail());
        // The last sector holds 10000 - 8192 = 1808 bytes, so this reads from a sector that the
        // file does not fill.
        io.seekg(9998);
        char tail[2] = {};
        io.read(tail, 2);
        EXPECT_EQ(std::string(tail, 2), data.substr(9998, 2));
    }
    std::string expected = data;
    expected.replace(5000, 4, "WXYZ");
    const std::string written = readFile("direct.bin");
    EXPECT_EQ(written, expected) << "the sector at 4096 rewritten whole, the file's length kept";
}

TEST_F(IostreamTest, DirectIoStreamsAFileThroughTheBuffer)
{
    const std::string data = pattern(3 * 4096 + 100);
    {
        ofstream out("T:\\stream.bin", kTruncate | kBinary | kDirect);
        // 1000 bytes leave the buffer off a sector boundary before the large block comes.
        out.write(data.data(), 1000);
        out.write(data.data() + 1000, static_cast<std::int64_t>(data.size()) - 1000);
        out.flush();
        EXPECT_FALSE(out.fail());
    }
    const std::string written = readFile("stream.bin");
    // 12388 bytes take four sectors of 4096, the last one filled up with 3996 zeros. A new file
    // streamed this way thus ends on a sector boundary, longer than its data.
    ASSERT_EQ(written.size(), 4u * 4096);
    EXPECT_EQ(written.substr(0, data.size()), data);
    EXPECT_EQ(written.substr(data.size()), std::string(4096 - 100, '\0'));

    ifstream in("T:\\stream.bin", kBinary | kDirect);
    std::string back(data.size(), '\0');
    in.read(back.data(), static_cast<std::int64_t>(back.size()));
    EXPECT_EQ(back, data);
}

}
}
