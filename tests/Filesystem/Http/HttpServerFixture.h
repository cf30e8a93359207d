// A web server on 127.0.0.1 for the HTTP back-end tests: plain or over TLS
// with a certificate made here by openssl, files kept in memory, Basic
// authentication checked where a path asks for it.
#pragma once

#include <Poco/Base64Decoder.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace HttpTest {

// What the server saw and keeps.
struct ServerState {
    std::mutex lock;
    std::map<std::string, std::string> files;
    std::vector<std::string> authorizations; // of each request, "" for none
    std::vector<std::string> ranges;         // of each request with a Range
    std::string credentials = "user:s3cret";
};

// /secure/...: Basic with the state's credentials; /digest/...: any Digest
// answer; /fail/...: 500 to every PUT; /forbidden: 403; /chunked/...: a
// download without Content-Length; /noisy: a 404 body with control bytes;
// /ranged/...: "Range: bytes=<n>-" answered with 206 (416 past the end);
// /offrange/...: 206 from one byte further than asked, but for byte 0.
class Handler : public Poco::Net::HTTPRequestHandler {
public:
    explicit Handler(ServerState& state) : mState(state) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
    {
        using Poco::Net::HTTPResponse;
        const std::string path = request.getURI();
        const std::string authorization = request.has("Authorization") ? request.get("Authorization") : "";
        std::string body;
        bool broken = false;
        if (request.getMethod() == "PUT") {
            Poco::StreamCopier::copyToString(request.stream(), body);
            broken = request.stream().bad();
        }
        {
            std::lock_guard<std::mutex> guard(mState.lock);
            mState.authorizations.push_back(authorization);
            if (request.has("Range"))
                mState.ranges.push_back(request.get("Range"));
        }
        if (path.rfind("/secure/", 0) == 0 && !basicMatches(authorization)) {
            response.set("WWW-Authenticate", "Basic realm=\"tovra\"");
            return answer(response, HTTPResponse::HTTP_UNAUTHORIZED, "login needed");
        }
        if (path.rfind("/digest/", 0) == 0 && authorization.rfind("Digest ", 0) != 0) {
            response.add("WWW-Authenticate", "Basic realm=\"tovra\"");
            response.add("WWW-Authenticate", "Digest realm=\"tovra\", nonce=\"4e6f6e6365\", qop=\"auth\"");
            return answer(response, HTTPResponse::HTTP_UNAUTHORIZED, "login needed");
        }
        if (path == "/forbidden")
            return answer(response, HTTPResponse::HTTP_FORBIDDEN, "no");
        if (path == "/noisy")
            return answer(response, HTTPResponse::HTTP_NOT_FOUND, "gone\x1b[2J\x07\r\n");
        if (request.getMethod() == "PUT") {
            if (path.rfind("/fail/", 0) == 0)
                return answer(response, HTTPResponse::HTTP_INTERNAL_SERVER_ERROR, "broken");
            std::lock_guard<std::mutex> guard(mState.lock);
            if (broken)
                return;
            mState.files[path] = body;
            return answer(response, HTTPResponse::HTTP_CREATED, "");
        }
        std::string content;
        {
            std::lock_guard<std::mutex> guard(mState.lock);
            auto found = mState.files.find(path);
            if (found == mState.files.end())
                return answer(response, HTTPResponse::HTTP_NOT_FOUND, "not here");
            content = found->second;
        }
        const bool ranged = path.rfind("/ranged/", 0) == 0 || path.rfind("/offrange/", 0) == 0;
        if (ranged && request.has("Range") && request.get("Range").rfind("bytes=", 0) == 0) {
            const std::size_t asked = std::stoul(request.get("Range").substr(6));
            const std::size_t first = asked + (path[1] == 'o' && asked > 0 ? 1 : 0);
            if (first >= content.size()) {
                response.set("Content-Range", "bytes */" + std::to_string(content.size()));
                return answer(response, HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE, "");
            }
            response.set("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(content.size() - 1) +
                                              "/" + std::to_string(content.size()));
            response.setStatus(HTTPResponse::HTTP_PARTIAL_CONTENT);
            response.setContentLength64(static_cast<Poco::Int64>(content.size() - first));
            response.send() << content.substr(first);
            return;
        }
        response.setStatus(HTTPResponse::HTTP_OK);
        if (path.rfind("/chunked/", 0) == 0)
            response.setChunkedTransferEncoding(true);
        else
            response.setContentLength64(static_cast<Poco::Int64>(content.size()));
        response.send() << content;
    }

private:
    bool basicMatches(const std::string& authorization)
    {
        if (authorization.rfind("Basic ", 0) != 0)
            return false;
        std::istringstream encoded(authorization.substr(6));
        Poco::Base64Decoder decoder(encoded);
        std::string decoded;
        Poco::StreamCopier::copyToString(decoder, decoded);
        std::lock_guard<std::mutex> guard(mState.lock);
        return decoded == mState.credentials;
    }
    static void answer(Poco::Net::HTTPServerResponse& response, Poco::Net::HTTPResponse::HTTPStatus status,
                       const std::string& text)
    {
        response.setStatus(status);
        response.setContentLength64(static_cast<Poco::Int64>(text.size()));
        response.send() << text;
    }

    ServerState& mState;
};

class Factory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit Factory(ServerState& state) : mState(state) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        return new Handler(mState);
    }

private:
    ServerState& mState;
};

// A CA and two server certificates signed by it (make-test-certificates):
// one for 127.0.0.1 and one for another name. The test run makes them once
// in TOVRA_TEST_CERTIFICATE_DIR; a test program started alone makes its own
// in a temporary folder, once, when a test first asks.
class Certificates {
public:
    static const Certificates& shared()
    {
        static const Certificates certificates;
        return certificates;
    }
    ~Certificates()
    {
        if (!owned.empty())
            std::system(("rm -rf '" + owned + "'").c_str());
    }

    std::string dir;
    bool made = false;

private:
    Certificates()
    {
        // Those of the test run, unless a run that ended early left them to expire.
        const std::string names[] = {"ca.pem", "ip.key", "ip.pem", "other.key", "other.pem"};
        const std::string folder = TOVRA_TEST_CERTIFICATE_DIR;
        std::error_code error;
        const auto madeAt = std::filesystem::last_write_time(folder + "/ca.pem", error);
        made = !error && std::filesystem::file_time_type::clock::now() - madeAt < std::chrono::hours(24) &&
               std::all_of(std::begin(names), std::end(names), [&](const std::string& name) {
                   return ::access((folder + "/" + name).c_str(), R_OK) == 0;
               });
        if (made) {
            dir = folder;
            return;
        }
        char pattern[] = "/tmp/tovra-http-XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            return;
        dir = owned = pattern;
        made = std::system(("'" TOVRA_TEST_CERTIFICATE_SCRIPT "' '" + dir + "'").c_str()) == 0;
    }

    std::string owned;
};

// A server on 127.0.0.1; over TLS with the named certificate ("ip" or
// "other") when given.
class Server {
public:
    explicit Server(ServerState& state, const Certificates* certificates = nullptr, const std::string& name = {})
    {
        auto params = new Poco::Net::HTTPServerParams;
        params->setKeepAlive(true);
        if (certificates != nullptr) {
            Poco::Net::Context::Ptr context =
                new Poco::Net::Context(Poco::Net::Context::SERVER_USE, certificates->dir + "/" + name + ".key",
                                       certificates->dir + "/" + name + ".pem", "", Poco::Net::Context::VERIFY_NONE);
            Poco::Net::SecureServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0), 64, context);
            port = socket.address().port();
            mServer = std::make_unique<Poco::Net::HTTPServer>(new Factory(state), socket, params);
        } else {
            Poco::Net::ServerSocket socket(Poco::Net::SocketAddress("127.0.0.1", 0));
            port = socket.address().port();
            mServer = std::make_unique<Poco::Net::HTTPServer>(new Factory(state), socket, params);
        }
        mServer->start();
    }
    ~Server() { mServer->stopAll(true); }

    std::u16string address(const std::string& scheme, const std::string& rest) const
    {
        const std::string text = scheme + "://" + rest.substr(0, rest.find('/')) + ":" + std::to_string(port) +
                                 rest.substr(rest.find('/'));
        return std::u16string(text.begin(), text.end());
    }

    unsigned short port = 0;

private:
    std::unique_ptr<Poco::Net::HTTPServer> mServer;
};

// Reads up to the end of a request head (and what came with it); false when
// the client went first.
inline bool receiveHead(Poco::Net::StreamSocket& client, std::string& received)
{
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
        const int got = client.receiveBytes(buffer, sizeof buffer);
        if (got <= 0)
            return false;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// A proxy on 127.0.0.1 for one connection. It keeps the request head; a
// CONNECT is tunnelled to its target, any other request gets the answer.
class OneShotProxy {
public:
    explicit OneShotProxy(std::string answer)
        : mListener(Poco::Net::SocketAddress("127.0.0.1", 0)), mAnswer(std::move(answer))
    {
        port = mListener.address().port();
        mThread = std::thread([this] { serve(); });
    }
    ~OneShotProxy()
    {
        // Wakes an accept that never got a client.
        try {
            Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", port)).close();
        } catch (const Poco::Exception&) {
        }
        mThread.join();
    }
    // What came before the first empty line.
    std::string head() const
    {
        std::lock_guard<std::mutex> guard(mLock);
        return mHead;
    }

    unsigned short port = 0;

private:
    static void relay(Poco::Net::StreamSocket from, Poco::Net::StreamSocket to)
    {
        char buffer[16384];
        try {
            for (int got; (got = from.receiveBytes(buffer, sizeof buffer)) > 0;)
                to.sendBytes(buffer, got);
            to.shutdownSend();
        } catch (const Poco::Exception&) {
        }
    }

    void serve()
    {
        try {
            Poco::Net::StreamSocket client = mListener.acceptConnection();
            std::string received;
            if (!receiveHead(client, received))
                return;
            {
                std::lock_guard<std::mutex> guard(mLock);
                mHead = received.substr(0, received.find("\r\n\r\n"));
            }
            if (received.rfind("CONNECT ", 0) != 0) {
                client.sendBytes(mAnswer.data(), static_cast<int>(mAnswer.size()));
                client.shutdownSend();
                return;
            }
            const std::string target = received.substr(8, received.find(' ', 8) - 8);
            Poco::Net::StreamSocket server{Poco::Net::SocketAddress(target)};
            const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
            client.sendBytes(established.data(), static_cast<int>(established.size()));
            std::thread back(relay, server, client);
            relay(client, server);
            back.join();
        } catch (const Poco::Exception&) {
        }
    }

    Poco::Net::ServerSocket mListener;
    std::string mAnswer;
    mutable std::mutex mLock;
    std::string mHead;
    std::thread mThread;
};

// A server on 127.0.0.1 for one connection that misbehaves as told: it
// reads the request head, sends the text given, then, with stall, sends
// drip (if any) byte by byte or nothing until it is ended, else closes.
class ScriptedServer {
public:
    ScriptedServer(std::string answer, bool stall, std::string drip = {})
        : mListener(Poco::Net::SocketAddress("127.0.0.1", 0)), mAnswer(std::move(answer)), mStall(stall),
          mDrip(std::move(drip))
    {
        port = mListener.address().port();
        mThread = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        {
            std::lock_guard<std::mutex> guard(mLock);
            mStop = true;
        }
        mWake.notify_all();
        try {
            Poco::Net::StreamSocket(Poco::Net::SocketAddress("127.0.0.1", port)).close();
        } catch (const Poco::Exception&) {
        }
        mThread.join();
    }

    unsigned short port = 0;

private:
    void serve()
    {
        try {
            Poco::Net::StreamSocket client = mListener.acceptConnection();
            std::string received;
            if (!receiveHead(client, received))
                return;
            if (!mAnswer.empty())
                client.sendBytes(mAnswer.data(), static_cast<int>(mAnswer.size()));
            std::unique_lock<std::mutex> guard(mLock);
            for (std::size_t i = 0; mStall && !mStop; ++i) {
                if (!mDrip.empty()) {
                    guard.unlock();
                    client.sendBytes(&mDrip[i % mDrip.size()], 1);
                    guard.lock();
                }
                mWake.wait_for(guard, std::chrono::milliseconds(200), [this] { return mStop; });
            }
        } catch (const Poco::Exception&) {
        }
    }

    Poco::Net::ServerSocket mListener;
    std::string mAnswer;
    bool mStall;
    std::string mDrip;
    std::mutex mLock;
    std::condition_variable mWake;
    bool mStop = false;
    std::thread mThread;
};

} // namespace HttpTest
