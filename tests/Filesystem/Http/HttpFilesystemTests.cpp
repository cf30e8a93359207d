#include "HttpServerFixture.h"

#include "Core/ExtLib/FileError.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Http/HttpError.h"
#include "Filesystem/Http/HttpFilesystem.h"
#include "Filesystem/Http/HttpLfoStream.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Platform/Sockets.h"
#include "Utilities/ConfigurationServer.h"

#include <Poco/Net/SSLException.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <sstream>

namespace {

using namespace Tovra::Filesystem;
using HttpTest::Certificates;
using HttpTest::OneShotProxy;
using HttpTest::Server;
using HttpTest::ServerState;

std::string describe(const Tovra::Core::GeneralException& e)
{
    std::ostringstream out;
    e.describe(out);
    return out.str();
}

std::string payloadText(const Tovra::Core::XRuntime& e)
{
    std::ostringstream out;
    if (e.getError())
        e.getError()->write(out);
    return out.str();
}

class HttpTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        services_->addObject(new Tovra::Utilities::ConfigurationServer(), false);
        setHttpConsole(&console_);
    }
    void TearDown() override
    {
        setHttpConsole(nullptr);
        services_.reset();
    }
    static std::string read(LfoStream& stream)
    {
        std::string text;
        char buffer[4096];
        while (std::int64_t got = stream.read(buffer, sizeof buffer))
            text.append(buffer, static_cast<std::size_t>(got));
        return text;
    }

    void setProxy(const std::string& proxy)
    {
        static_cast<Tovra::Utilities::ConfigurationServer*>(services_->getObjectByName("ConfigurationServer"))
            ->setString("HttpFilesystem::proxy", proxy);
    }

    std::unique_ptr<Corvane::CorvaneMgr> services_;
    std::ostringstream console_;
};

class PlainHttpTest : public HttpTestBase {
protected:
    ServerState state_;
    Server server_{state_};
};

TEST_F(PlainHttpTest, DownloadsAnswersAndTheirErrors)
{
    state_.files["/img/a.tov"] = std::string(5000, 'a') + "tail";
    state_.files["/chunked/b.tov"] = "chunked body";
    HttpFilesystem http(false);
    EXPECT_EQ(http.getVolumeName(), u"HTTP://");
    EXPECT_EQ(makeHttpFilesystem(u"https://")->getVolumeName(), u"HTTPS://");
    EXPECT_FALSE(makeHttpFilesystem(u"ftp://"));
    EXPECT_FALSE(http.findDirectoryEntry(splitPath(server_.address("http", "127.0.0.1/img/a.tov"))));
    EXPECT_FALSE(http.getDirectoryEntry(PathComponents{}));
    EXPECT_THROW(http.getDirectoryEntry(PathComponents{u"x"}), Tovra::ExtLib::XFileOpenError);

    auto stream = http.openFile(splitPath(server_.address("http", "127.0.0.1/img/a.tov")), lfoReadOpenExisting,
                                StreamId(), 0, 0);
    EXPECT_EQ(stream->getLength(), 5004);
    stream->setPos(1000);
    EXPECT_EQ(stream->getPos(), 1000);
    EXPECT_EQ(read(*stream), std::string(4000, 'a') + "tail");
    EXPECT_THROW(stream->setPos(10), Tovra::ExtLib::XFileIoError);
    EXPECT_THROW(stream->write("x", 1), Tovra::ExtLib::XFileIoError);
    stream->close();
    EXPECT_THROW(stream->getPos(), Tovra::ExtLib::XFileIoError);
    EXPECT_EQ(stream->getLength(), HttpSession::kUnknownLength);

    auto chunked = HttpLfoStream::make(server_.address("http", "127.0.0.1/chunked/b.tov"), lfoReadOpenExisting);
    EXPECT_EQ(chunked->getLength(), -1);
    EXPECT_EQ(read(*chunked), "chunked body");

    EXPECT_FALSE(http.openFileIfFound(splitPath(server_.address("http", "127.0.0.1/missing")), lfoReadOpenExisting,
                                      StreamId(), 0, 0));
    try {
        http.openFile(splitPath(server_.address("http", "u:pw@127.0.0.1/missing")), lfoReadOpenExisting,
                      StreamId(), 0, 0);
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileOpenError& e) {
        EXPECT_EQ(payloadText(e), "HTTP Result: 404, SSL error: 0");
        EXPECT_EQ(e.getFileName().find(u"pw"), std::u16string::npos);
    }
    try {
        HttpLfoStream::make(server_.address("http", "127.0.0.1/forbidden"), lfoReadOpenExisting);
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileOpenError& e) {
        EXPECT_EQ(payloadText(e), "HTTP Result: 403, SSL error: 0");
    }
    EXPECT_THROW(http.openFileIfFound(PathComponents{u"x"}, lfoReadOpenExisting, StreamId(1, u"ads"), 0, 0),
                 Tovra::ExtLib::XFileOpenError);

    // What a server says is shown without its control characters.
    console_.str("");
    EXPECT_FALSE(HttpLfoStream::make(server_.address("http", "127.0.0.1/noisy"), lfoReadOpenExisting));
    EXPECT_EQ(console_.str(), "gone[2J\n");
}

// Reads at an offset ask the server for that range; a server that answers
// with the whole file, or another range, cannot be read there.
TEST_F(PlainHttpTest, ReadsAtAnOffsetAskForTheRange)
{
    std::string content;
    for (int i = 0; i < 200000; ++i)
        content += static_cast<char>('a' + i % 26);
    for (const char* path : {"/ranged/a.tov", "/offrange/a.tov", "/img/a.tov"})
        state_.files[path] = content;
    const auto at = [&](const char* path) {
        return HttpLfoStream::make(server_.address("http", std::string("127.0.0.1") + path), lfoReadOpenExisting);
    };
    const auto next = [](LfoStream& stream, std::int64_t count) {
        std::string got(static_cast<std::size_t>(count), '\0');
        got.resize(static_cast<std::size_t>(stream.read(got.data(), count)));
        return got;
    };

    auto stream = at("/ranged/a.tov");
    EXPECT_EQ(next(*stream, 10), content.substr(0, 10));
    stream->setPos(199990); // far ahead
    EXPECT_EQ(stream->getPos(), 199990);
    EXPECT_EQ(next(*stream, 100), content.substr(199990));
    stream->setPos(5); // back
    EXPECT_EQ(next(*stream, 20), content.substr(5, 20));
    stream->setPos(1000); // near ahead: read through
    EXPECT_EQ(next(*stream, 3), content.substr(1000, 3));
    stream->setPos(250000); // past the end
    EXPECT_EQ(next(*stream, 10), "");
    EXPECT_EQ(stream->getLength(), 200000);

    for (const char* path : {"/offrange/a.tov", "/img/a.tov"}) {
        SCOPED_TRACE(path);
        auto other = at(path);
        try {
            other->setPos(199990);
            ADD_FAILURE() << "moved without the range";
        } catch (const Tovra::ExtLib::XFileIoError& e) {
            EXPECT_EQ(payloadText(e).rfind(path[1] == 'o' ? "HTTP Result: 206" : "HTTP Result: 200", 0), 0u)
                << payloadText(e);
        }
    }
    EXPECT_TRUE(at("/ranged/a.tov")->servesRanges());
    EXPECT_FALSE(at("/img/a.tov")->servesRanges());
    const std::vector<std::string> ranges = state_.ranges;
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_EQ(ranges[0], "bytes=0-");
    EXPECT_EQ(ranges[1], "bytes=199990-");
    EXPECT_EQ(ranges[2], "bytes=5-");
}

TEST_F(PlainHttpTest, BasicIsNeverSentOverPlainHttpAndDigestGoesOn)
{
    state_.files["/secure/a.tov"] = "secret image";
    state_.files["/digest/a.tov"] = "digest image";
    try {
        HttpLfoStream::make(server_.address("http", "user:s3cret@127.0.0.1/secure/a.tov"), lfoReadOpenExisting);
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileOpenError& e) {
        EXPECT_NE(payloadText(e).find("HTTP Result: 401"), std::string::npos);
        EXPECT_NE(payloadText(e).find("Basic authentication, which is sent over https only"), std::string::npos);
        EXPECT_EQ(describe(e).find("s3cret"), std::string::npos);
    }
    for (const auto& sent : state_.authorizations)
        EXPECT_EQ(sent, "");

    // A Digest challenge beside a Basic one is answered with Digest.
    state_.authorizations.clear();
    auto stream = HttpLfoStream::make(server_.address("http", "user:s3cret@127.0.0.1/digest/a.tov"),
                                      lfoReadOpenExisting);
    ASSERT_TRUE(stream);
    EXPECT_EQ(read(*stream), "digest image");
    ASSERT_EQ(state_.authorizations.size(), 2u);
    EXPECT_EQ(state_.authorizations[0], "");
    EXPECT_EQ(state_.authorizations[1].rfind("Digest ", 0), 0u);
    EXPECT_NE(state_.authorizations[1].find("username=\"user\""), std::string::npos);
    EXPECT_EQ(state_.authorizations[1].find("s3cret"), std::string::npos);
}

TEST_F(PlainHttpTest, UploadsAndTheirFailures)
{
    auto stream = HttpLfoStream::make(server_.address("http", "127.0.0.1/up/a.tov"), lfoReadWriteTruncateOrCreate);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getLength(), HttpSession::kUnknownLength);
    EXPECT_EQ(stream->write("part one,", 9), 9);
    EXPECT_EQ(stream->write(" part two", 9), 9);
    EXPECT_EQ(stream->getPos(), 18);
    EXPECT_THROW(stream->read(nullptr, 1), Tovra::ExtLib::XFileIoError);
    stream->close();
    EXPECT_EQ(state_.files["/up/a.tov"], "part one, part two");

    // A 500 to the upload fails it, and the server keeps its file.
    state_.files["/fail/a.tov"] = "kept";
    auto failing = HttpLfoStream::make(server_.address("http", "127.0.0.1/fail/a.tov"), lfoWriteTruncateOrCreate);
    ASSERT_TRUE(failing);
    failing->write("new", 3);
    try {
        failing->close();
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileIoError& e) {
        EXPECT_NE(payloadText(e).find("HTTP Result: 500"), std::string::npos);
    }
    EXPECT_EQ(state_.files["/fail/a.tov"], "kept");

    // The write that begins at the limit is refused with 413.
    auto limited = HttpLfoStream::make(server_.address("http", "127.0.0.1/up/b.tov"), lfoWriteTruncateOrCreate);
    limited->setWrittenForTest(HttpLfoStream::kWriteLimit - 1);
    EXPECT_EQ(limited->write("ab", 2), 2);
    try {
        limited->write("c", 1);
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileIoError& e) {
        EXPECT_EQ(payloadText(e), "HTTP Result: 413, SSL error: 0");
    }
}

TEST_F(PlainHttpTest, AnUploadDroppedWithoutCloseNeverEndsItsBody)
{
    // A listener that accepts the upload and keeps every byte it receives.
    Poco::Net::ServerSocket listener(Poco::Net::SocketAddress("127.0.0.1", 0));
    std::string received;
    std::thread peer([&] {
        Poco::Net::StreamSocket connection = listener.acceptConnection();
        char buffer[4096];
        try {
            while (true) {
                const int got = connection.receiveBytes(buffer, sizeof buffer);
                if (got <= 0)
                    break;
                const bool headerDone = received.find("\r\n\r\n") != std::string::npos;
                received.append(buffer, static_cast<std::size_t>(got));
                if (!headerDone && received.find("\r\n\r\n") != std::string::npos)
                    connection.sendBytes("HTTP/1.1 100 Continue\r\n\r\n", 25);
            }
        } catch (const Poco::Exception&) {
        }
    });
    const std::string address = "http://127.0.0.1:" + std::to_string(listener.address().port()) + "/x.tov";
    auto stream = HttpLfoStream::make(std::u16string(address.begin(), address.end()), lfoWriteTruncateOrCreate);
    ASSERT_TRUE(stream);
    stream->write("partial", 7);
    stream.reset();
    peer.join();
    EXPECT_NE(received.find("PUT /x.tov HTTP/1.1"), std::string::npos);
    EXPECT_EQ(received.find("0\r\n\r\n"), std::string::npos);
}

// A server that stalls in the head or in the body, lies in Content-Range or
// cuts the body short ends the open or the read with its reason, within the
// time limit of the setting, never with a short read taken for the end.
TEST_F(HttpTestBase, AServerThatStallsLiesOrCutsEndsTheReadWithItsReason)
{
    const std::string body(1000, 'b');
    const std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99999/100000\r\n"
                             "Content-Length: 100000\r\n\r\n";
    struct Case {
        const char* name;
        std::string answer;
        bool stall;
        std::string drip;
        bool failsOpening;
        const char* reason;
        int limit; // seconds; long where the server does not stall
    };
    const Case cases[] = {
        {"silent", "", true, "", true, "did not answer within 1 seconds (the setting HttpFilesystem::timeout)", 1},
        {"slow head", "HTTP/1.1 206 Partial Content\r\nX-Slow: ", true, "a", true, "did not answer within 1 seconds", 1},
        {"stalled body", head + body, true, "", false, "did not answer within 1 seconds", 1},
        {"cut body", head + body, false, "", false, "the server ended the answer after 1000 of 100000 bytes", 60},
        {"range shorter than the body",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/100000\r\nContent-Length: 100000\r\n\r\n" + body,
         false, "", true, "another range than the one asked for", 60},
        {"range past the file",
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/10\r\nContent-Length: 1000\r\n\r\n" + body,
         false, "", true, "another range than the one asked for", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static_cast<Tovra::Utilities::ConfigurationServer*>(services_->getObjectByName("ConfigurationServer"))
            ->setInt("HttpFilesystem::timeout", c.limit);
        HttpTest::ScriptedServer server(c.answer, c.stall, c.drip);
        HttpFilesystem http(false);
        const std::string text = "http://127.0.0.1:" + std::to_string(server.port) + "/x.tov";
        const PathComponents address = splitPath(std::u16string(text.begin(), text.end()));
        const auto started = std::chrono::steady_clock::now();
        std::string reason;
        bool opened = false;
        try {
            LfoStreamRef stream = http.openFile(address, lfoReadOpenExisting, StreamId(), 0, 0);
            opened = true;
            std::string all(200000, '\0');
            std::int64_t got = 0;
            // The end of the file is never taken for a server that stopped.
            while (!stream->isEof())
                got += stream->read(all.data() + got, 4096);
            ADD_FAILURE() << "read " << got << " bytes without an error";
        } catch (const Tovra::ExtLib::XFileOpenError& e) {
            EXPECT_TRUE(c.failsOpening);
            reason = payloadText(e);
        } catch (const Tovra::ExtLib::XFileIoError& e) {
            EXPECT_FALSE(c.failsOpening);
            EXPECT_TRUE(opened);
            reason = payloadText(e);
        }
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(c.limit + 30));
    }
}

// Every answer of a download is judged alike, the first and each at an
// offset: against the bytes asked for and the file's length known before.
TEST(DownloadAnswerTest, AnAnswerIsTakenOnlyWhereItHoldsTheBytesAskedFor)
{
    using Kind = DownloadAnswer::Kind;
    constexpr std::int64_t kNone = HttpSession::kUnknownLength;
    const char* const otherRange = "another range than the one asked for";
    const struct {
        const char* name;
        int status;
        const char* range;
        std::int64_t length; // Content-Length, -1 for none
        std::int64_t first;
        std::int64_t known;
        Kind kind;
        std::int64_t answerEnd;
        std::int64_t fileLength;
        const char* reason;
    } cases[] = {
        {"whole rest", 206, "bytes 0-99/100", 100, 0, kNone, Kind::Body, 100, 100, ""},
        {"at an offset", 206, "bytes 40-99/100", 60, 40, 100, Kind::Body, 100, 100, ""},
        {"chunked range", 206, "bytes 40-99/100", -1, 40, 100, Kind::Body, 100, 100, ""},
        {"unknown total", 206, "bytes 0-99/*", 100, 0, kNone, Kind::Body, 100, 100, ""},
        {"length short of the range", 206, "bytes 0-99/100", 90, 0, kNone, Kind::Refused, 0, 0, otherRange},
        {"length past the range", 206, "bytes 0-99/100", 110, 0, kNone, Kind::Refused, 0, 0, otherRange},
        {"another first byte", 206, "bytes 41-99/100", 59, 40, 100, Kind::Refused, 0, 0, otherRange},
        {"less than the rest", 206, "bytes 40-49/100", 10, 40, 100, Kind::Refused, 0, 0, otherRange},
        {"past the file", 206, "bytes 0-99/10", 100, 0, kNone, Kind::Refused, 0, 0, otherRange},
        {"no range", 206, "", 100, 0, kNone, Kind::Refused, 0, 0, otherRange},
        {"file grew", 206, "bytes 40-199/200", 160, 40, 100, Kind::Refused, 0, 0, "another length of the file"},
        {"past the end", 416, "bytes */100", 0, 100, 100, Kind::Body, 100, 100, ""},
        {"empty file", 416, "", 0, 0, kNone, Kind::Body, 0, 0, ""},
        {"refused inside", 416, "bytes */100", 0, 40, 100, Kind::Refused, 0, 0, "refused a range inside the file"},
        {"whole file", 200, "", 100, 0, kNone, Kind::Body, 100, 100, ""},
        {"whole without length", 200, "", -1, 0, kNone, Kind::Body, kNone, -1, ""},
        {"whole at an offset", 200, "", 100, 40, 100, Kind::Refused, 0, 0, "does not serve byte ranges"},
        {"missing", 404, "", 0, 0, kNone, Kind::Missing, 0, 0, ""},
        {"forbidden", 403, "", 0, 40, 100, Kind::Refused, 0, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DownloadAnswer answer = judgeDownloadAnswer(c.status, c.range, c.length, c.first, c.known);
        EXPECT_EQ(answer.kind, c.kind);
        EXPECT_NE(answer.reason.find(c.reason), std::string::npos) << answer.reason;
        if (c.kind == Kind::Body) {
            EXPECT_EQ(answer.answerEnd, c.answerEnd);
            EXPECT_EQ(answer.fileLength, c.fileLength);
            EXPECT_EQ(answer.ranged, c.status != 200);
        }
    }
}

// A socket can be made only while the socket library is started: each
// instance starts it on its first operation, once, and shuts it down when it
// goes. Without a settings store the start is still undone.
TEST_F(HttpTestBase, EachInstanceStartsTheSocketLibraryOnceAndShutsItDown)
{
    const auto socketsWork = [] {
        const SOCKET s = Winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET)
            return false;
        Winsock::closesocket(s);
        return true;
    };
    ASSERT_FALSE(socketsWork());
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    {
        HttpFilesystem plain(false);
        EXPECT_FALSE(socketsWork());
        EXPECT_EQ(plain.findDirectoryEntry({u"127.0.0.1", u"x"}), nullptr);
        EXPECT_TRUE(socketsWork());
        {
            HttpFilesystem secure(true);
            secure.remove({u"127.0.0.1", u"x"});
            EXPECT_EQ(plain.getRootDirectory(), nullptr);
        }
        EXPECT_TRUE(socketsWork());
    }
    EXPECT_FALSE(socketsWork());

    services_.reset();
    {
        HttpFilesystem orphan(false);
        EXPECT_THROW(orphan.getRootDirectory(), Poco::NullPointerException);
    }
    EXPECT_FALSE(socketsWork());
}

TEST_F(PlainHttpTest, TheUserInformationEndsAtTheFirstSlash)
{
    state_.files["/a@b"] = "at in the path";
    auto stream = HttpLfoStream::make(server_.address("http", "127.0.0.1/a@b"), lfoReadOpenExisting);
    ASSERT_TRUE(stream);
    EXPECT_EQ(read(*stream), "at in the path");
    EXPECT_EQ(state_.authorizations.back(), "");
}

// The origin's name is never looked up: the request goes to the proxy whole.
TEST_F(PlainHttpTest, RequestsGoThroughTheProxySetting)
{
    OneShotProxy proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nvia proxy");
    setProxy("127.0.0.1:" + std::to_string(proxy.port));
    HttpFilesystem http(false);
    auto stream = http.openFile(splitPath(u"http://origin.invalid:8123/img/a.tov"), lfoReadOpenExisting, StreamId(),
                                0, 0);
    EXPECT_EQ(http.getProxyHost(), "127.0.0.1");
    EXPECT_EQ(http.getProxyPort(), proxy.port);
    EXPECT_EQ(read(*stream), "via proxy");
    EXPECT_EQ(proxy.head().rfind("GET http://origin.invalid:8123/img/a.tov HTTP/1.1\r\n", 0), 0u) << proxy.head();
    EXPECT_EQ(proxy.head().find("Authorization"), std::string::npos) << proxy.head();
}

TEST_F(PlainHttpTest, AProxySettingThatIsNoHostAndPortOpensNothing)
{
    state_.files["/a.tov"] = "direct";
    struct Case {
        std::string setting;
        std::string host;
        unsigned short port;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"", "", 0, true},
        {"proxy.example", "proxy.example", 80, false},
        {"127.0.0.1:abc", "127.0.0.1", 0, false},
        {"127.0.0.1:70000", "127.0.0.1", 0, false},
        {"127.0.0.1:0", "127.0.0.1", 0, false},
        {":3128", "", 0, false},
    };
    for (const Case& c : cases) {
        setProxy(c.setting);
        HttpFilesystem http(false);
        http.getRootDirectory(); // reads the setting
        const PathComponents path = splitPath(server_.address("http", "127.0.0.1/a.tov"));
        const std::size_t before = state_.authorizations.size();
        if (c.opens) {
            EXPECT_EQ(read(*http.openFile(path, lfoReadOpenExisting, StreamId(), 0, 0)), "direct");
        } else if (c.port == 0) {
            try {
                http.openFile(path, lfoReadOpenExisting, StreamId(), 0, 0);
                ADD_FAILURE() << c.setting;
            } catch (const Tovra::ExtLib::XFileOpenError& e) {
                EXPECT_NE(payloadText(e).find("HttpFilesystem::proxy"), std::string::npos) << c.setting;
            }
        }
        EXPECT_EQ(http.getProxyHost(), c.host) << c.setting;
        EXPECT_EQ(http.getProxyPort(), c.port) << c.setting;
        if (!c.opens) {
            EXPECT_EQ(state_.authorizations.size(), before) << c.setting << ": reached the server";
        }
    }
}

class HttpsTest : public HttpTestBase {
protected:
    void SetUp() override
    {
        HttpTestBase::SetUp();
        if (!certificates_.made)
            GTEST_SKIP() << "openssl could not make the test certificates";
        const char* previous = std::getenv("SSL_CERT_FILE");
        previous_ = previous != nullptr ? previous : "";
        hadPrevious_ = previous != nullptr;
    }
    void TearDown() override
    {
        if (hadPrevious_)
            ::setenv("SSL_CERT_FILE", previous_.c_str(), 1);
        else
            ::unsetenv("SSL_CERT_FILE");
        HttpTestBase::TearDown();
    }
    void trustTestCa() { ::setenv("SSL_CERT_FILE", (certificates_.dir + "/ca.pem").c_str(), 1); }

    const Certificates& certificates_ = Certificates::shared();
    std::string previous_;
    bool hadPrevious_ = false;
};

TEST_F(HttpsTest, ImagesAreReadAndWrittenWithCredentialsFromTheAddress)
{
    ServerState state;
    Server server(state, &certificates_, "ip");
    trustTestCa();

    // Through the file operations and the manager, as the image code opens it.
    auto* manager = new LfoFilesystemManagerImp();
    services_->addObject(manager, false);
    Corvane::CorvaneService service(*services_);
    const std::u16string address = server.address("https", "user:s3cret@127.0.0.1/secure/disk.tov");

    LfoStreamRef upload;
    ASSERT_EQ(service.openFileByPath(address, lfoReadWriteTruncateOrCreate, upload), 0);
    const std::string image(300000, '\x5a');
    EXPECT_EQ(upload->write(image.data(), static_cast<std::int64_t>(image.size())), 300000);
    upload->close();
    EXPECT_EQ(state.files["/secure/disk.tov"], image);
    // Sent with the first request, so no empty upload was ever completed.
    ASSERT_EQ(state.authorizations.size(), 1u);
    EXPECT_EQ(state.authorizations[0].rfind("Basic ", 0), 0u);

    LfoStreamRef download;
    ASSERT_EQ(service.openFileByPath(address, lfoReadOpenExisting, download), 0);
    EXPECT_EQ(download->getLength(), 300000);
    EXPECT_EQ(read(*download), image);

    // A wrong password: refused, and the file stays.
    const std::u16string wrong = server.address("https", "user:wrong@127.0.0.1/secure/disk.tov");
    LfoStreamRef refused;
    EXPECT_EQ(service.openFileByPath(wrong, lfoReadOpenExisting, refused), 5);
    try {
        HttpLfoStream::make(wrong, lfoReadOpenExisting);
        ADD_FAILURE();
    } catch (const Tovra::ExtLib::XFileOpenError& e) {
        EXPECT_NE(payloadText(e).find("HTTP Result: 401"), std::string::npos);
        EXPECT_EQ(describe(e).find("wrong"), std::string::npos);
    }
    EXPECT_EQ(console_.str().find("s3cret"), std::string::npos);

    // A 500 to the upload fails it.
    LfoStreamRef failing;
    ASSERT_EQ(service.openFileByPath(server.address("https", "127.0.0.1/fail/x.tov"), lfoWriteTruncateOrCreate,
                                     failing),
              0);
    failing->write("x", 1);
    EXPECT_THROW(failing->close(), Tovra::ExtLib::XFileIoError);
}

TEST_F(HttpsTest, CertificatesMustLeadToATrustedRootAndNameTheHost)
{
    ServerState state;
    state.files["/a.tov"] = "data";
    {
        Server server(state, &certificates_, "ip");
        ::setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
        EXPECT_ANY_THROW(HttpLfoStream::make(server.address("https", "127.0.0.1/a.tov"), lfoReadOpenExisting));
        trustTestCa();
        auto stream = HttpLfoStream::make(server.address("https", "127.0.0.1/a.tov"), lfoReadOpenExisting);
        ASSERT_TRUE(stream);
        EXPECT_EQ(read(*stream), "data");
    }
    Server other(state, &certificates_, "other");
    trustTestCa();
    EXPECT_ANY_THROW(HttpLfoStream::make(other.address("https", "127.0.0.1/a.tov"), lfoReadOpenExisting));
}

// Over TLS the proxy only opens a tunnel: it sees where to, never the
// credentials, and the certificate is checked against the origin's name.
TEST_F(HttpsTest, TheProxyTunnelsTlsToTheOrigin)
{
    ServerState state;
    state.files["/secure/disk.tov"] = "through the tunnel";
    Server server(state, &certificates_, "ip");
    trustTestCa();
    OneShotProxy proxy("");
    setProxy("127.0.0.1:" + std::to_string(proxy.port));
    {
        HttpFilesystem https(true);
        auto stream = https.openFile(splitPath(server.address("https", "user:s3cret@127.0.0.1/secure/disk.tov")),
                                     lfoReadOpenExisting, StreamId(), 0, 0);
        EXPECT_EQ(read(*stream), "through the tunnel");
    }
    const std::string head = proxy.head();
    EXPECT_EQ(head.rfind("CONNECT 127.0.0.1:" + std::to_string(server.port) + " HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(head.find("Authorization"), std::string::npos) << head;
    ASSERT_EQ(state.authorizations.size(), 1u);
    EXPECT_EQ(state.authorizations[0].rfind("Basic ", 0), 0u);
}

} // namespace
