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

// The first byte of a Content-Range value "bytes <first>-<last>/<length>",
// or -1 when the value is not of that form.
std::int64_t contentRangeStart(const std::string& value);

// Whether a Content-Range value "bytes <first>-<last>/<length or *>" starts
// at first, holds as many bytes as the answer's Content-Length (-1: none
// given) and ends inside the file.
bool contentRangeFits(const std::string& value, std::int64_t first, std::int64_t contentLength);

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
