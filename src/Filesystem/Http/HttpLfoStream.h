// One file on a web server as a logical stream: the body of a GET answer,
// read front to back, or the body of a chunked PUT request.
#pragma once

#include "Filesystem/Lfo/LfoStream.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>

namespace Poco::Net {
class HTTPClientSession;
class HTTPRequest;
class HTTPResponse;
} // namespace Poco::Net

namespace Tovra::Filesystem {

// The proxy the sessions go through; none without a host.
struct HttpProxy {
    std::string host;
    unsigned short port = 0;
};

// How long a server may take to connect, to take what is sent, to send the
// head of its answer, and to send the next bytes of a body.
constexpr std::chrono::seconds kDefaultHttpTimeout{120};

// The connection of one opened stream.
class HttpSession {
public:
    static constexpr std::int64_t kUnknownLength = std::numeric_limits<std::int64_t>::max();

    HttpSession(bool secure, const std::string& host, unsigned short port, const HttpProxy& proxy = {},
                std::chrono::seconds timeout = kDefaultHttpTimeout);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    std::unique_ptr<Poco::Net::HTTPClientSession> client;
    std::unique_ptr<Poco::Net::HTTPRequest> request;
    std::unique_ptr<Poco::Net::HTTPResponse> response;
    std::istream* downloadBody = nullptr;
    std::ostream* uploadBody = nullptr;
    std::int64_t contentLength = kUnknownLength;
    // Where the body of the current answer ends (unknown when chunked).
    std::int64_t answerEnd = kUnknownLength;
    std::chrono::seconds timeout = kDefaultHttpTimeout;
    // The download was answered as a range: it can be read at an offset.
    bool servesRanges = false;
    // The request body was handed over whole (the upload was closed).
    bool uploadFinished = false;
};

// Open flags from the open mode; bit 0x02 uploads.
int httpOpenFlags(int mode) noexcept;

// Makes the session of an address: empty for a download the server answers
// with 404. Raises XFileOpenError with an HttpError for other refusals.
std::shared_ptr<HttpSession> makeHttpSession(const std::u16string& address, int openFlags,
                                             const HttpProxy& proxy = {},
                                             std::chrono::seconds timeout = kDefaultHttpTimeout);

// A Content-Range value: "bytes <first>-<last>/<total>", total -1 for
// "*"; or "bytes */<total>", first and last -1.
struct ContentRange {
    std::int64_t first = -1;
    std::int64_t last = -1;
    std::int64_t total = -1;
};

// False when the value is of neither form, or names a last byte before the
// first or one outside the file.
bool parseContentRange(const std::string& value, ContentRange& range);

// The verdict on the head of a download answer.
struct DownloadAnswer {
    enum class Kind { Body, Missing, Refused };
    Kind kind = Kind::Refused;
    // 206 or 416: the server serves ranges.
    bool ranged = false;
    // Where the body ends (HttpSession::kUnknownLength: with the connection).
    std::int64_t answerEnd = HttpSession::kUnknownLength;
    // The file's length the answer tells: kUnknownLength when it tells none,
    // -1 for a whole file sent without a length.
    std::int64_t fileLength = HttpSession::kUnknownLength;
    // Why it is refused, when the status alone does not say.
    std::string reason;
};

// Judges every answer of a download, the first and each later one, to
// "Range: bytes=<first>-": its status, Content-Range (empty when none) and
// Content-Length (-1 when none) against what was asked and the file's
// length known from the answers before (kUnknownLength or -1: none). A 206
// must hold the bytes from first to the end of the file, as long as its
// Content-Length says; a 416 must lie past the end; a 200 is the file from
// byte 0 only; 404 is a missing file; anything else is refused.
DownloadAnswer judgeDownloadAnswer(int status, const std::string& contentRange, std::int64_t contentLength,
                                   std::int64_t first, std::int64_t knownLength);

// Where the text a server sends back is shown, control characters removed
// (the standard output unless set; tests set their own).
void setHttpConsole(std::ostream* console) noexcept;

class HttpLfoStream : public LfoStream {
public:
    static constexpr std::int64_t kWriteLimit = 0x7FF00000;

    // Empty when the server gave no stream (a download answered with 404).
    static std::shared_ptr<HttpLfoStream> make(const std::u16string& address, int mode,
                                               const HttpProxy& proxy = {},
                                               std::chrono::seconds timeout = kDefaultHttpTimeout);

    HttpLfoStream(std::shared_ptr<HttpSession> session, std::u16string address, int openFlags);
    ~HttpLfoStream() override;

    std::int64_t getPos() override;
    // Near ahead on a download skips the bytes in between; anywhere else the
    // server is asked for the bytes from there on (Range), which it must
    // answer with 206 and that Content-Range; 416 leaves nothing to read.
    void setPos(std::int64_t position) override;
    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    bool isEof() override;
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override;
    // A download the server can serve from any offset.
    bool servesRanges() const noexcept { return mSession && mSession->servesRanges; }
    void setLength() override {}
    void setAllocatedLength(std::int64_t) override {}
    // An upload ends here: the final chunk goes and the server's answer must
    // be 2xx, else XFileIoError with its status.
    void close() override;

    // For a limit test.
    void setWrittenForTest(std::int64_t written) noexcept { mWritten = written; }

private:
    bool isUpload() const noexcept { return (mOpenFlags & 0x02) != 0; }
    [[noreturn]] void fail(std::int32_t status, const std::string& reason = {}) const;
    [[noreturn]] void failTimedOut() const;
    // Reads from the current answer's body; a server that sends nothing
    // within the time limit, or breaks the connection, ends in XFileIoError.
    // Without a buffer it only looks whether a byte follows (1) or not (0).
    std::streamsize readBody(char* buffer, std::streamsize count);
    void requestFrom(std::int64_t position);

    // The farthest a forward move reads through instead of asking again.
    static constexpr std::int64_t kSkipLimit = 0x10000;

    std::shared_ptr<HttpSession> mSession;
    std::u16string mAddress;
    int mOpenFlags;
    std::int64_t mWriteLimit = kWriteLimit;
    std::int64_t mWritten = 0;
    std::int64_t mReadPosition = 0;
};

} // namespace Tovra::Filesystem
