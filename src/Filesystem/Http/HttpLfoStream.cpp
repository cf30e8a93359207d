/*
 * Opens an http or https address as a sequential stream, downloading with GET or uploading with
 * PUT. HttpLfoStream::make turns the mode into flags, and startSession sends the request, answers
 * a login challenge and returns an HttpSession that owns the connection, the request and the
 * answer's body. For a download, readBody checks the bytes against the end the answer announced,
 * and setPos either reads forward or asks for a new range through requestFrom. For an upload,
 * write only hands bytes to the connection: the server's verdict comes in close, and a session
 * dropped before that resets the connection. Every wait for an answer's head in receiveWithin is
 * bounded by a watching thread.
 */
#include "Filesystem/Http/HttpLfoStream.h"

#include "Core/ExtLib/FileError.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Filesystem/Http/HttpError.h"
#include "Filesystem/PathGrammar/PathGrammar.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/KeyConsoleHandler.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/URI.h>

#include <condition_variable>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "HttpLfoStream";
// Size of one piece, both when drain shows a body and when setPos reads past unwanted bytes.
constexpr std::size_t kDrainBufferSize = 8192;
const char* const kUserAgent = "Tovra/12.0.0.11379";

// Not owned: a stream set through setHttpConsole must live as long as answers may be shown on it.
// Null means std::cout.
std::ostream* g_console = nullptr;

std::ostream& console()
{
    return g_console != nullptr ? *g_console : std::cout;
}

// The address as messages show it: without user information.
std::u16string shownAddress(const std::u16string& address)
{
    // Works on a copy, because the caller's address still has to carry the login for the request
    // itself.
    std::u16string text = address;
    stripUrlUserInfo(text);
    return text;
}

// A server that closes the connection where the head of its answer belongs.
const char* const kNoAnswerText = "the server closed the connection without an answer";

std::string timedOutText(std::chrono::seconds limit)
{
    return "the server did not answer within " + std::to_string(limit.count()) +
           " seconds (the setting HttpFilesystem::timeout)";
}

// Watches one wait for the head of an answer: when the time limit passes
// first, the socket is shut so that the wait ends, even where the server
// sends a byte now and then.
class HeadDeadline {
public:
    // The request must have been sent before this runs, since the socket is taken from the
    // connection as it stands now. Only the descriptor number goes to the thread; the client keeps
    // owning the socket.
    HeadDeadline(Poco::Net::HTTPClientSession& client, std::chrono::seconds limit)
    {
        const poco_socket_t socket = client.socket().impl()->sockfd();
        mWatch = std::thread([this, socket, limit] {
            std::unique_lock<std::mutex> guard(mLock);
            // With the predicate, wait_for ignores spurious wakeups and gives false only when the
            // limit passed while mFinished was still unset.
            if (!mWake.wait_for(guard, limit, [this] { return mFinished; })) {
                // Set before the shutdown and under the lock, so the wait that the shutdown breaks
                // off finds expired() true and can report a timeout instead of a lost connection.
                // The socket is shut, not closed, so its number cannot pass to another file while
                // the client still uses it.
                mExpired = true;
                ::shutdown(socket, SHUT_RDWR);
            }
        });
    }
    ~HeadDeadline()
    {
        {
            // Setting the flag under the lock keeps the wakeup from falling between the thread's
            // test of mFinished and its sleep, which would make the destructor wait out the whole
            // limit.
            std::lock_guard<std::mutex> guard(mLock);
            mFinished = true;
        }
        mWake.notify_one();
        // Joining here means the thread cannot touch the socket number once the guarded wait is
        // over.
        mWatch.join();
    }
    HeadDeadline(const HeadDeadline&) = delete;
    HeadDeadline& operator=(const HeadDeadline&) = delete;

    bool expired()
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mExpired;
    }

private:
    std::mutex mLock;
    std::condition_variable mWake;
    bool mFinished = false;
    bool mExpired = false;
    std::thread mWatch;
};

// The head of the server's answer, within the time limit; past it
// Poco::TimeoutException.
std::istream& receiveWithin(Poco::Net::HTTPClientSession& client, Poco::Net::HTTPResponse& response,
                            std::chrono::seconds limit)
{
    // Covers the head only: the guard ends with this function, and later reads of the body fall
    // under the socket timeouts that the HttpSession constructor sets. The returned stream belongs
    // to the client and lasts until its next request or reset.
    HeadDeadline deadline(client, limit);
    try {
        std::istream& body = client.receiveResponse(response);
        // The head can arrive just as the limit passes. The socket is then already shut and the
        // body could not be read, so this counts as a timeout too.
        if (deadline.expired())
            throw Poco::TimeoutException("answer head");
        return body;
    } catch (const Poco::TimeoutException&) {
        // A socket timeout is already the right exception. This handler must stand before the one
        // for Poco::Exception, its base class, which would otherwise take it.
        throw;
    } catch (const Poco::Exception&) {
        // A shutdown by the watcher shows up as some network error; expired() tells it from a real
        // failure, which goes on unchanged to the caller.
        if (deadline.expired())
            throw Poco::TimeoutException("answer head");
        throw;
    }
}

[[noreturn]] void raiseOpen(const std::u16string& address, std::int32_t status, const std::string& reason = {})
{
    throw ExtLib::XFileOpenError(TOVRA_HERE, shownAddress(address), std::make_shared<HttpError>(status, reason));
}

// Shows what the server sent with its control characters removed, so a
// server cannot drive the console.
void drain(std::istream& body)
{
    // Reads the body to its end, which also clears the connection for the next request during a
    // login exchange.
    std::vector<char> buffer(kDrainBufferSize);
    std::string shown;
    while (body) {
        body.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually comes up short and puts the stream in a failed state, so gcount
        // decides what is shown, and the loop condition ends the loop afterwards.
        const std::streamsize got = body.gcount();
        if (got <= 0)
            break;
        shown.clear();
        for (std::streamsize i = 0; i < got; ++i) {
            const auto c = static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)]);
            // Keeps line feeds and drops the other control bytes, carriage return and tab
            // included: ESC followed by "[2J" is shown as "[2J". Bytes from 0x80 up pass, so UTF-8
            // text stays whole.
            if (c == '\n' || (c >= 0x20 && c != 0x7F))
                shown.push_back(static_cast<char>(c));
        }
        console() << shown;
    }
}

struct Credentials {
    std::string user;
    std::string password;
    // Set only when a user name and a password were split at a colon. Without it a 401 is not
    // answered.
    bool present = false;
};

// Splits the user information off the address (the rule of
// findUrlUserInfo) and decodes it.
Credentials takeUserInfo(const std::u16string& address, std::string& rest)
{
    Credentials credentials;
    std::u16string text = address;
    std::size_t begin = 0, end = 0;
    std::string info;
    if (findUrlUserInfo(text, begin, end)) {
        info = ExtLib::ucs2ToUtf8(text.substr(begin, end - 1 - begin));
        text.erase(begin, end - begin);
    }
    // Filled before any early return, so the caller gets a usable address even when no login comes
    // of the user information.
    rest = ExtLib::ucs2ToUtf8(text);
    if (info.empty())
        return credentials;
    std::string decoded;
    try {
        // The false keeps a "+" as it is instead of turning it into a space, which would change a
        // password.
        Poco::URI::decode(info, decoded, false);
    } catch (const Poco::Exception&) {
        raiseOpen(address, 0, "malformed escape in the user information");
    }
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return credentials;
    credentials.user = decoded.substr(0, colon);
    credentials.password = decoded.substr(colon + 1);
    const std::size_t at = credentials.user.find('@');
    if (at != std::string::npos)
        credentials.user = credentials.user.substr(at + 1) + "\\" + credentials.user.substr(0, at);
    credentials.present = true;
    return credentials;
}

bool startsNtlm(const std::string& value)
{
    return value == "NTLM" || value.rfind("NTLM ", 0) == 0;
}

bool startsScheme(const std::string& value, const char* scheme)
{
    const std::size_t n = std::char_traits<char>::length(scheme);
    if (value.size() < n || Poco::icompare(value.substr(0, n), scheme) != 0)
        return false;
    // The name must end here or be followed by a space, so "Basic realm=x" matches "Basic" while
    // "Basics" does not.
    return value.size() == n || value[n] == ' ';
}

// Leaves the one challenge to answer in the answer; the number of steps
// (NTLM takes two), or 0 when none can be answered. Basic is never sent
// over plain http.
int chooseChallenge(Poco::Net::HTTPResponse& response, bool secure, const std::u16string& address)
{
    // Servers may send several challenges, one per header. They are gathered first and then
    // searched by preference, NTLM before Digest before Basic, whatever order they came in.
    std::vector<std::string> challenges;
    for (auto it = response.find("WWW-Authenticate"); it != response.end() && Poco::icompare(it->first, "WWW-Authenticate") == 0; ++it)
        challenges.push_back(it->second);
    std::string chosen;
    int steps = 1;
    bool basicOffered = false;
    for (const auto& value : challenges)
        if (startsNtlm(value)) {
            chosen = value;
            steps = 2;
            break;
        }
    if (chosen.empty())
        for (const auto& value : challenges)
            if (startsScheme(value, "Digest")) {
                chosen = value;
                break;
            }
    if (chosen.empty())
        for (const auto& value : challenges)
            if (startsScheme(value, "Basic")) {
                basicOffered = true;
                // Over plain http the offer is only remembered, so that the error below can say
                // why the login was not tried.
                if (secure)
                    chosen = value;
                break;
            }
    if (chosen.empty()) {
        if (basicOffered)
            raiseOpen(address, 401, "the server asks for Basic authentication, which is sent over https only");
        return 0;
    }
    // HTTPCredentials::authenticate goes by the challenge headers in the response, so leaving one
    // there makes it answer the chosen one.
    response.erase("WWW-Authenticate");
    response.add("WWW-Authenticate", chosen);
    return steps;
}

Poco::Net::Context::Ptr clientContext()
{
    static std::once_flag once;
    // The library is set up once for the process, even when several threads open addresses
    // together; the context below is built anew on each call.
    std::call_once(once, [] { Poco::Net::initializeSSL(); });
    Poco::Net::Context::Params params;
    // A server whose certificate does not verify against the default authorities fails the
    // handshake. The extended verification below also compares the certificate with the host name.
    params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
    params.loadDefaultCAs = true;
    params.cipherList = "HIGH:!aNULL:!eNULL:!MD5:!RC4:!3DES:@STRENGTH";
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
    context->enableExtendedCertificateVerification(true);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler> passphrase = new Poco::Net::KeyConsoleHandler(false);
    Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> reject = new Poco::Net::RejectCertificateHandler(false);
    // Both handlers are built with false, which marks them as client side; the reject handler
    // turns an invalid certificate down without asking anyone.
    Poco::Net::SSLManager::instance().initializeClient(passphrase, reject, context);
    return context;
}

} // namespace

bool parseContentRange(const std::string& value, ContentRange& range)
{
    const auto number = [&value](std::size_t& i, std::int64_t& out) {
        if (i >= value.size() || value[i] < '0' || value[i] > '9')
            return false;
        out = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            // Stops before a further digit could overflow. The largest number that passes is
            // 9223372036854775799, so judgeDownloadAnswer can add 1 to last without leaving the
            // range of int64.
            if (out > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                return false;
            out = out * 10 + (value[i] - '0');
        }
        return true;
    };
    if (value.rfind("bytes ", 0) != 0)
        return false;
    std::size_t i = 6;
    ContentRange parsed;
    if (i < value.size() && value[i] == '*') {
        ++i;
        // The order of the tests matters: each index is checked before it is read, and i moves
        // past the slash before number starts. Text after the total makes the header invalid.
        if (i >= value.size() || value[i++] != '/' || !number(i, parsed.total) || i != value.size())
            return false;
        range = parsed;
        return true;
    }
    // Both ends are inclusive, so first may equal last: "bytes 5-5/10" is one byte.
    if (!number(i, parsed.first) || i >= value.size() || value[i++] != '-' || !number(i, parsed.last) ||
        i >= value.size() || value[i++] != '/' || parsed.last < parsed.first)
        return false;
    if (i + 1 == value.size() && value[i] == '*') {
        parsed.total = -1;
    } else if (!number(i, parsed.total) || i != value.size() || parsed.last >= parsed.total) {
        return false;
    }
    range = parsed;
    return true;
}

DownloadAnswer judgeDownloadAnswer(int status, const std::string& contentRange, std::int64_t contentLength,
                                   std::int64_t first, std::int64_t knownLength)
{
    constexpr std::int64_t kUnknown = HttpSession::kUnknownLength;
    // Both a negative length and kUnknownLength count as not known, and then the comparisons with
    // the earlier length are skipped.
    const bool known = knownLength >= 0 && knownLength != kUnknown;
    DownloadAnswer answer;
    const auto refuse = [&answer](const char* reason) {
        answer.kind = DownloadAnswer::Kind::Refused;
        answer.reason = reason;
        return answer;
    };
    const char* const otherRange = "the server sent another range than the one asked for";
    const char* const otherLength = "the server names another length of the file than before";
    ContentRange range;
    switch (status) {
    case 206:
        // The bytes from first to the end of the file, and no other count.
        if (!parseContentRange(contentRange, range) || range.first != first ||
            (contentLength >= 0 && contentLength - 1 != range.last - range.first) ||
            (range.total >= 0 && range.last != range.total - 1))
            return refuse(otherRange);
        // A length that changed between two requests means another file content, and joining the
        // two parts would mix them.
        if (known && range.total >= 0 && range.total != knownLength)
            return refuse(otherLength);
        answer.kind = DownloadAnswer::Kind::Body;
        answer.ranged = true;
        // The end is exclusive while last is inclusive: "bytes 500-999/1000" gives 1000.
        answer.answerEnd = range.last + 1;
        answer.fileLength = range.total >= 0 ? range.total
                            : known          ? knownLength
                            : first == 0     ? range.last + 1
                                             : kUnknown;
        return answer;
    case 416:
        // Nothing from first on, which must lie at or past the end.
        if (!contentRange.empty() && (!parseContentRange(contentRange, range) || range.first >= 0))
            return refuse(otherRange);
        // A refusal is believed only at or past the end. With a total of 1000, first = 1000 is
        // accepted as an empty rest, while first = 999 is an error.
        if ((range.total >= 0 && first < range.total) || (known && first < knownLength))
            return refuse("the server refused a range inside the file");
        if (known && range.total >= 0 && range.total != knownLength)
            return refuse(otherLength);
        answer.kind = DownloadAnswer::Kind::Body;
        answer.ranged = true;
        answer.answerEnd = first;
        answer.fileLength = range.total >= 0 ? range.total : known ? knownLength : first;
        return answer;
    case 200:
        // The whole file: what was asked only where that begins at byte 0.
        if (first != 0)
            return refuse("the server does not serve byte ranges, so the file cannot be read at an offset");
        if (known && contentLength >= 0 && contentLength != knownLength)
            return refuse(otherLength);
        answer.kind = DownloadAnswer::Kind::Body;
        // Without a Content-Length the end stays unknown, and readBody then cannot tell a cut-off
        // body from a complete one by counting.
        answer.answerEnd = contentLength >= 0 ? contentLength : kUnknown;
        answer.fileLength = contentLength >= 0 ? contentLength : -1;
        return answer;
    case 404:
        answer.kind = DownloadAnswer::Kind::Missing;
        return answer;
    default:
        return answer;
    }
}

void setHttpConsole(std::ostream* stream) noexcept
{
    g_console = stream;
}

HttpSession::HttpSession(bool secure, const std::string& host, unsigned short port, const HttpProxy& proxy,
                         std::chrono::seconds limit)
    : timeout(limit)
{
    if (secure)
        client = std::make_unique<Poco::Net::HTTPSClientSession>(host, port, clientContext());
    else
        client = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
    // Plain requests go to the proxy with the whole address; TLS goes
    // through a tunnel the proxy opens (CONNECT), end to end. The setting
    // names no proxy login, so none is offered.
    if (!proxy.host.empty()) {
        Poco::Net::HTTPClientSession::ProxyConfig config;
        config.host = proxy.host;
        config.port = proxy.port;
        config.authMethod = Poco::Net::HTTPClientSession::PROXY_AUTH_NONE;
        client->setProxyConfig(config);
    }
    client->setKeepAlive(true);
    const Poco::Timespan span(static_cast<long>(timeout.count()), 0);
    // The same limit for connecting, sending and receiving. It applies to each socket operation,
    // so a server sending single bytes could stretch a wait beyond it; HeadDeadline bounds the
    // head as a whole.
    client->setTimeout(span, span, span);
    response = std::make_unique<Poco::Net::HTTPResponse>();
}

HttpSession::~HttpSession()
{
    // An upload that was not closed must not end with the final chunk, which
    // would let the server keep a truncated file.
    if (uploadBody != nullptr && !uploadFinished && client) {
        // The socket may already be gone, and an exception must not leave a destructor.
        try {
            // Reset, not closed in order: the server sees a broken request.
            client->socket().setLinger(true, 0);
            client->abort();
        } catch (const Poco::Exception&) {
        }
    }
}

int httpOpenFlags(int mode) noexcept
{
    // startSession looks only at the bit 0x02. Modes 0 to 7 carry it and upload; mode 8 (0x81) and
    // modes not listed (0x80) download.
    switch (mode) {
    case 0:
        return 0x93;
    case 2:
    case 4:
    case 6:
        return 0x83;
    case 1:
    case 3:
    case 5:
    case 7:
        return 0x92;
    case 8:
        return 0x81;
    default:
        return 0x80;
    }
}

namespace {

// Judges the head of the session's answer to the bytes from first on and
// takes its body as the download body; false for a missing file (404). A
// refused answer goes to refuse with its status and reason; a body that is
// no part of the file is shown first.
template <class Refuse>
bool takeAnswer(HttpSession& session, std::istream& body, std::int64_t first, Refuse&& refuse)
{
    const Poco::Net::HTTPResponse& response = *session.response;
    const int status = static_cast<int>(response.getStatus());
    const DownloadAnswer answer = judgeDownloadAnswer(status, response.get("Content-Range", ""),
                                                      response.hasContentLength() ? response.getContentLength64() : -1,
                                                      first, session.contentLength);
    // A 416 that was accepted is drained as well, so the stream taken below is at its end and a
    // read gives 0 bytes.
    if (answer.kind != DownloadAnswer::Kind::Body || status == 416) {
        if (status != 200 && status != 206)
            drain(body);
        if (answer.kind == DownloadAnswer::Kind::Missing)
            return false;
        // The callable must throw: if it returned, the refused body would be taken as the download
        // below.
        if (answer.kind == DownloadAnswer::Kind::Refused)
            refuse(static_cast<std::int32_t>(status), answer.reason);
    }
    // A length once known is kept, and later answers are judged against it.
    if (session.contentLength == HttpSession::kUnknownLength || session.contentLength < 0)
        session.contentLength = answer.fileLength;
    session.answerEnd = answer.answerEnd;
    session.servesRanges = session.servesRanges || answer.ranged;
    session.downloadBody = &body;
    return true;
}

std::shared_ptr<HttpSession> startSession(const std::u16string& address, int openFlags, const HttpProxy& proxy,
                                          std::chrono::seconds timeout)
{
    Core::TraceScope scope(kClassName, "makeHttpSession");
    std::string plain;
    const Credentials credentials = takeUserInfo(address, plain);
    Poco::URI uri;
    try {
        uri = Poco::URI(plain);
    } catch (const Poco::Exception& e) {
        // No server was asked: the name is refused as a path that does not
        // parse, with what is wrong in it.
        throw ExtLib::XFileOpenError(TOVRA_HERE, shownAddress(address),
                                     std::make_shared<Core::ErrorString>("not a valid address: " + e.displayText()));
    }
    std::string target = uri.getPathEtc();
    if (target.empty())
        target = "/";
    // The scheme in the address decides on TLS. Poco::URI holds it in lower case, so "HTTPS"
    // matches too.
    const bool secure = uri.getScheme() == "https";

    auto session = std::make_shared<HttpSession>(secure, uri.getHost(), uri.getPort(), proxy, timeout);
    Poco::Net::HTTPCredentials answerer;
    if (credentials.present) {
        answerer.setUsername(credentials.user);
        answerer.setPassword(credentials.password);
    }
    const bool upload = (openFlags & 0x02) != 0;
    auto& client = *session->client;
    auto& response = *session->response;

    // Kept in the session because requestFrom sends the same request again with another Range.
    session->request = std::make_unique<Poco::Net::HTTPRequest>(
        upload ? Poco::Net::HTTPRequest::HTTP_PUT : Poco::Net::HTTPRequest::HTTP_GET, target,
        Poco::Net::HTTPMessage::HTTP_1_1);
    auto& request = *session->request;
    if (upload) {
        request.setContentType("application/octet-stream");
        request.set("Accept", "*/*");
        request.set("User-Agent", kUserAgent);
        request.setChunkedTransferEncoding(true);
        // The server is asked to accept or refuse before any data goes out; peekResponse below
        // gives true once it says to go on.
        request.setExpectContinue(true);
    }
    // Over TLS the credentials go with the first request, so an upload never
    // has to be sent empty to learn that the server wants them.
    if (secure && credentials.present)
        Poco::Net::HTTPBasicCredentials(credentials.user, credentials.password).authenticate(request);

    if (upload) {
        std::ostream* body = &client.sendRequest(request);
        bool proceed = client.peekResponse(response);
        int stepsLeft = 0;
        bool authenticated = false;
        // Each round shows a refusal and answers one step of the login. With NTLM stepsLeft goes
        // 2, 1, 0 over two requests; a further 401 then finds authenticated set and ends the loop,
        // so a wrong password is not tried again and again.
        while (!proceed) {
            std::istream& answer = receiveWithin(client, response, timeout);
            drain(answer);
            if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED || !credentials.present)
                break;
            if (stepsLeft == 0) {
                if (authenticated)
                    break;
                stepsLeft = chooseChallenge(response, secure, address);
                if (stepsLeft == 0)
                    break;
                authenticated = true;
            }
            answerer.authenticate(request, response);
            --stepsLeft;
            // Emptied so that headers of the old challenge do not mix with those of the next
            // answer.
            response.clear();
            // Each request has its own body stream; the one from the refused request must not be
            // written to any more.
            body = &client.sendRequest(request);
            proceed = client.peekResponse(response);
        }
        if (!proceed)
            raiseOpen(address, static_cast<std::int32_t>(response.getStatus()), "the upload was not accepted");
        session->uploadBody = body;
        return session;
    }

    // Asked as a range, so that the answer tells whether the server can be
    // read at an offset (206) or sends only whole files (200).
    request.set("Range", "bytes=0-");
    client.sendRequest(request);
    std::istream* body = &receiveWithin(client, response, timeout);
    if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_UNAUTHORIZED && credentials.present) {
        // The refusal must be read off before the connection carries the next request. NTLM in
        // particular logs in the connection itself, so its steps have to share one.
        drain(*body);
        int steps = chooseChallenge(response, secure, address);
        while (steps-- > 0) {
            answerer.authenticate(request, response);
            response.clear();
            client.sendRequest(request);
            body = &receiveWithin(client, response, timeout);
            // Only answers between the steps are shown and dropped. The last one is left unread,
            // since it may be the file, and takeAnswer judges it.
            if (steps > 0)
                drain(*body);
        }
    }
    if (!takeAnswer(*session, *body, 0,
                    [&address](std::int32_t status, const std::string& reason) { raiseOpen(address, status, reason); }))
        return {};
    return session;
}

} // namespace

std::shared_ptr<HttpSession> makeHttpSession(const std::u16string& address, int openFlags, const HttpProxy& proxy,
                                             std::chrono::seconds timeout)
{
    try {
        return startSession(address, openFlags, proxy, timeout);
    } catch (const Poco::TimeoutException&) {
        raiseOpen(address, 0, timedOutText(timeout));
    } catch (const Poco::Net::NoMessageException&) {
        raiseOpen(address, 0, kNoAnswerText);
    }
}

std::shared_ptr<HttpLfoStream> HttpLfoStream::make(const std::u16string& address, int mode, const HttpProxy& proxy,
                                                   std::chrono::seconds timeout)
{
    const int flags = httpOpenFlags(mode);
    std::shared_ptr<HttpSession> session = makeHttpSession(address, flags, proxy, timeout);
    // An empty pointer means the server answered 404 to a download; other refusals come as
    // exceptions.
    if (!session)
        return {};
    return std::make_shared<HttpLfoStream>(std::move(session), address, flags);
}

HttpLfoStream::HttpLfoStream(std::shared_ptr<HttpSession> session, std::u16string address, int openFlags)
    : mSession(std::move(session)), mAddress(std::move(address)), mOpenFlags(openFlags)
{
}

// Does not finish an upload: without close, dropping the last reference to the session resets the
// connection.
HttpLfoStream::~HttpLfoStream() = default;

void HttpLfoStream::fail(std::int32_t status, const std::string& reason) const
{
    throw ExtLib::XFileIoError(TOVRA_HERE, shownAddress(mAddress), std::make_shared<HttpError>(status, reason));
}

void HttpLfoStream::failTimedOut() const
{
    // After close there is no session left to ask, so the default limit would be named; close
    // therefore builds its own timeout error.
    fail(0, timedOutText(mSession ? mSession->timeout : kDefaultHttpTimeout));
}

// Leaves mReadPosition to the caller. A null buffer only looks whether a byte follows, giving 1 or
// 0 without consuming it, which isEof relies on.
std::streamsize HttpLfoStream::readBody(char* buffer, std::streamsize count)
{
    HttpSession& session = *mSession;
    std::istream& body = *session.downloadBody;
    // A failure of the connection comes through as itself, not as a short read.
    std::streamsize got = 0;
    try {
        // Only badbit raises: a short read at the end of the body sets eofbit and failbit and is
        // no error. Raising here also makes the stream pass on the exception thrown beneath it, so
        // that a timeout can be told apart below.
        body.exceptions(std::ios::badbit);
        if (buffer == nullptr) {
            got = body.peek() == std::char_traits<char>::eof() ? 0 : 1;
        } else {
            body.read(buffer, count);
            got = body.gcount();
        }
        body.exceptions(std::ios::goodbit);
    } catch (const Poco::TimeoutException&) {
        // With the body dropped, later reads report a stream not open for reading instead of going
        // on at a doubtful position.
        session.downloadBody = nullptr;
        failTimedOut();
    } catch (const std::exception&) {
        session.downloadBody = nullptr;
        fail(0, "the connection failed while reading");
    }
    const std::int64_t end = mReadPosition + (buffer == nullptr ? 0 : got);
    // Tells a cut connection from the real end. With an answer end of 1000, a read of 200 at
    // position 900 may return 100; if only 50 come, the end is 950 and the read fails.
    if (got < count && session.answerEnd != HttpSession::kUnknownLength && end < session.answerEnd) {
        session.downloadBody = nullptr;
        fail(0, "the server ended the answer after " + std::to_string(end) + " of " +
                    std::to_string(session.answerEnd) + " bytes");
    }
    return got;
}

std::int64_t HttpLfoStream::getPos()
{
    if (!mSession)
        fail(0, "the stream is closed");
    return isUpload() ? mWritten : mReadPosition;
}

void HttpLfoStream::setPos(std::int64_t position)
{
    // On a closed stream or an upload the call does nothing and reports nothing.
    if (!mSession || isUpload() || position == mReadPosition)
        return;
    if (mSession->downloadBody == nullptr)
        fail(0, "the stream is not open for reading");
    // A body cannot be read backwards, and a long way forward is cheaper to ask for anew. Shorter
    // gaps are read and thrown away, which keeps the connection and works with servers that send
    // only whole files.
    if (position < mReadPosition || position - mReadPosition > kSkipLimit) {
        requestFrom(position);
        return;
    }
    std::vector<char> skip(kDrainBufferSize);
    while (mReadPosition < position) {
        // The last piece is cut to what remains: a gap of 20000 bytes, if kSkipLimit allows it, is
        // read as 8192, 8192 and 3616.
        const auto want = static_cast<std::streamsize>(
            std::min<std::int64_t>(static_cast<std::int64_t>(skip.size()), position - mReadPosition));
        const std::streamsize got = readBody(skip.data(), want);
        if (got <= 0) {
            // The answer ended first: the server tells what lies there.
            requestFrom(position);
            return;
        }
        mReadPosition += got;
    }
}

void HttpLfoStream::requestFrom(std::int64_t position)
{
    Core::TraceScope scope(kClassName, "requestFrom");
    HttpSession& session = *mSession;
    // The rest of the current answer is not wanted: the connection starts
    // again.
    session.downloadBody = nullptr;
    // Ends the body stream with the connection, hence the pointer is cleared first. If anything
    // below fails it stays null, and a later read is refused.
    session.client->reset();
    session.request->set("Range", "bytes=" + std::to_string(position) + "-");
    session.response = std::make_unique<Poco::Net::HTTPResponse>();
    std::istream* answer = nullptr;
    try {
        session.client->sendRequest(*session.request);
        answer = &receiveWithin(*session.client, *session.response, session.timeout);
    } catch (const Poco::TimeoutException&) {
        session.client->reset();
        failTimedOut();
    } catch (const Poco::Net::NoMessageException&) {
        session.client->reset();
        fail(0, kNoAnswerText);
    }
    const auto refuse = [this, &session](std::int32_t status, const std::string& reason) {
        session.client->reset();
        fail(status, reason);
    };
    // A 404 is an error here although it is a plain result when opening: the file was there when
    // the stream was made.
    if (!takeAnswer(session, *answer, position, refuse))
        refuse(Poco::Net::HTTPResponse::HTTP_NOT_FOUND, {});
    // Moved only after the answer was accepted, so a failed seek does not claim the new position.
    mReadPosition = position;
}

std::int64_t HttpLfoStream::read(void* buffer, std::int64_t count)
{
    if (!mSession || mSession->downloadBody == nullptr)
        fail(0, "the stream is not open for reading");
    // Once the body has ended, further reads give 0 without touching the connection.
    if (count <= 0 || mSession->downloadBody->eof())
        return 0;
    const std::streamsize got = readBody(static_cast<char*>(buffer), static_cast<std::streamsize>(count));
    mReadPosition += got;
    return got;
}

std::int64_t HttpLfoStream::write(const void* buffer, std::int64_t count)
{
    if (!mSession)
        fail(0, "the stream is closed");
    if (mWritten >= mWriteLimit)
        fail(413);
    if (mSession->uploadBody == nullptr)
        fail(0, "the stream is not open for writing");
    mSession->uploadBody->write(static_cast<const char*>(buffer), static_cast<std::streamsize>(count));
    if (!*mSession->uploadBody)
        fail(0, "the connection failed while writing");
    // Counts bytes handed to the connection, not bytes the server has stored; that is known only
    // after close.
    mWritten += count;
    return count;
}

bool HttpLfoStream::isEof()
{
    if (!mSession)
        fail(0, "the stream is closed");
    if (mSession->downloadBody != nullptr)
        return readBody(nullptr, 1) == 0;
    return mSession->uploadBody != nullptr && mSession->uploadBody->eof();
}

std::int64_t HttpLfoStream::getLength()
{
    // Can also be -1, when the server sent the whole file without naming its length.
    return mSession ? mSession->contentLength : HttpSession::kUnknownLength;
}

void HttpLfoStream::close()
{
    Core::TraceScope scope(kClassName, "close");
    if (!mSession)
        return;
    // Taken out first, so the stream counts as closed even if a step below throws, and a second
    // close does nothing.
    std::shared_ptr<HttpSession> session = std::move(mSession);
    if (session->uploadBody == nullptr)
        return;
    session->uploadBody->flush();
    // Failing here leaves uploadFinished unset, so the session's destructor resets the connection
    // and the server gets no regular end of the file.
    if (!*session->uploadBody)
        fail(0, "the connection failed while writing");
    // Must come before the wait: receiving the answer ends the request body with its final chunk,
    // and from then on the upload is complete on this side.
    session->uploadFinished = true;
    std::istream* received = nullptr;
    try {
        received = &receiveWithin(*session->client, *session->response, session->timeout);
    } catch (const Poco::TimeoutException&) {
        throw ExtLib::XFileIoError(TOVRA_HERE, shownAddress(mAddress),
                                   std::make_shared<HttpError>(0, timedOutText(session->timeout)));
    }
    std::istream& answer = *received;
    drain(answer);
    const int status = static_cast<int>(session->response->getStatus());
    // Any status from 200 to 299 counts as stored, so 201 and 204 are as good as 200.
    if (status < 200 || status > 299)
        fail(status, "the server did not store the upload");
}

} // namespace Tovra::Filesystem
