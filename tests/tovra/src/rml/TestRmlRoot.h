// A session root for the tests, on loopback over the system's own sockets:
// it answers one join, streams bytes to the leaf with the losses it is told
// to make, resends from the leaf's acknowledgement point, ends its stream
// with "Z" and FIN and acknowledges the leaf's end. Written from the wire
// format (13-byte big-endian header, 41-byte join answer); it shares no
// code with the program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Tovra::Testing {

class TestRmlRoot {
public:
    enum class Answer { Accept, Refuse, ShortAnswer, Silent };

    struct Wire {
        std::uint32_t seq = 0, ack = 0, win = 0;
        std::uint8_t flags = 0;
        std::vector<std::uint8_t> payload;
    };

    TestRmlRoot()
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &l);
        port_ = ntohs(a.sin_port);
    }
    ~TestRmlRoot()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }

    std::uint16_t port() const { return port_; }
    // Bytes to send; drop(n) is true for a first send of segment n to lose.
    void serve(std::vector<std::uint8_t> data, Answer answer, std::function<bool(std::size_t)> drop = nullptr,
               std::function<void(TestRmlRoot&)> hostile = nullptr)
    {
        data_ = std::move(data);
        thread_ = std::thread([this, answer, drop, hostile] { run(answer, drop, hostile); });
    }
    // A two-way session: the leaf's bytes go to the service, whose replies
    // stream back; a share (0 to 1) of the data datagrams sent is lost, new
    // and resent alike. The stream ends after the leaf's end.
    struct Service {
        virtual ~Service() = default;
        virtual void fromLeaf(const std::uint8_t* bytes, std::size_t length) = 0;
        // Appends replies, about `room` bytes at most.
        virtual void produce(std::vector<std::uint8_t>& out, std::size_t room) = 0;
    };
    void serveSession(Service& service, double lossShare, unsigned seed)
    {
        thread_ = std::thread([this, &service, lossShare, seed] { runSession(service, lossShare, seed); });
    }
    // Ends the session at once: a reset to the leaf, or silence.
    void hangUp(bool reset)
    {
        hangUp_ = reset ? 2 : 1;
    }
    std::atomic<long> dataSent{0}, dataLost{0};

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Raw bytes to the leaf (hostile datagrams).
    void sendRaw(const std::vector<std::uint8_t>& bytes)
    {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&leaf_), sizeof leaf_);
    }
    static std::vector<std::uint8_t> header(std::uint32_t seq, std::uint32_t ack, std::uint32_t win, std::uint8_t flags)
    {
        std::vector<std::uint8_t> h(13);
        put32(h.data(), seq);
        put32(h.data() + 4, ack);
        put32(h.data() + 8, win);
        h[12] = flags;
        return h;
    }

    std::vector<std::uint8_t> joinData;     // the caller's data from the join request
    std::vector<std::uint8_t> leafReceived; // the leaf's stream, "Z" left out
    bool leafEnded = false;
    bool sawTok = false;
    int requestMode = -1;
    std::size_t interfaceEntries = 0;
    std::atomic<int> resends{0};

private:
    static void put32(std::uint8_t* p, std::uint32_t v)
    {
        p[0] = static_cast<std::uint8_t>(v >> 24);
        p[1] = static_cast<std::uint8_t>(v >> 16);
        p[2] = static_cast<std::uint8_t>(v >> 8);
        p[3] = static_cast<std::uint8_t>(v);
    }
    static std::uint32_t get32(const std::uint8_t* p)
    {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    }
    bool receive(Wire& w, int waitMs)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            return false;
        std::uint8_t buffer[2000];
        sockaddr_in from{};
        socklen_t l = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &l);
        if (n < 13)
            return false;
        leaf_ = from;
        w.seq = get32(buffer);
        w.ack = get32(buffer + 4);
        w.win = get32(buffer + 8);
        w.flags = buffer[12];
        w.payload.assign(buffer + 13, buffer + n);
        return true;
    }
    void send(std::uint32_t seq, std::uint8_t flags, const std::uint8_t* payload = nullptr, std::size_t length = 0)
    {
        auto bytes = header(seq, rcvNxt_, 57240, flags);
        if (payload != nullptr)
            bytes.insert(bytes.end(), payload, payload + length);
        sendRaw(bytes);
    }
    // Reads the leaf's datagram: its acknowledgement, window and data.
    void take(const Wire& w)
    {
        if (w.flags & 0x40)
            sawTok = true;
        if (w.flags & 0x02) {
            if (static_cast<std::int32_t>(w.ack - una_) > 0)
                una_ = w.ack;
            leafWin_ = w.win;
            lastAck_ = w.ack;
        }
        if (!w.payload.empty() && w.seq == rcvNxt_) {
            rcvNxt_ += static_cast<std::uint32_t>(w.payload.size());
            if (w.flags & 0x08) {
                leafReceived.insert(leafReceived.end(), w.payload.begin(), w.payload.end() - 1);
                leafEnded = true;
            } else {
                leafReceived.insert(leafReceived.end(), w.payload.begin(), w.payload.end());
            }
            send(nxt_, 0x02);
        } else if (!w.payload.empty()) {
            send(nxt_, 0x02); // a gap or a repeat: tell the leaf where we are
        }
    }
    // Takes one join and answers it; true when the stream may start.
    bool acceptJoin(Answer answer)
    {
        Wire w;
        while (!stop_ && !(receive(w, 100) && (w.flags & 0x01)))
            ;
        if (stop_)
            return false;
        // The option list: its length, items of {length, type, value}, then the caller's data.
        if (w.payload.size() >= 2) {
            const std::size_t l = w.payload[0] | (w.payload[1] << 8);
            for (std::size_t at = 2; at + 3 <= 2 + l && at + 3 <= w.payload.size();) {
                const std::size_t item = w.payload[at] | (w.payload[at + 1] << 8);
                if (item < 3)
                    break;
                if (w.payload[at + 2] == 1)
                    requestMode = w.payload[at + 3];
                if (w.payload[at + 2] == 2)
                    interfaceEntries = (item - 3) / 8;
                at += item;
            }
            if (2 + l <= w.payload.size())
                joinData.assign(w.payload.begin() + 2 + static_cast<long>(l), w.payload.end());
        }
        if (answer == Answer::Silent)
            return false;
        if (answer == Answer::Refuse) {
            auto bytes = header(0, 1, 0, 0x01 | 0x02 | 0x04);
            sendRaw(bytes);
            return false;
        }
        std::vector<std::uint8_t> reply(41, 0);
        reply[0] = 2;
        reply[16] = 2;
        std::memcpy(reply.data() + 18, &leaf_.sin_port, 2);
        std::memcpy(reply.data() + 20, &leaf_.sin_addr, 4);
        put32(reply.data() + 36, 28620);
        reply[40] = 2;
        if (answer == Answer::ShortAnswer)
            reply.resize(40);
        auto bytes = header(0, 1, 57240, 0x01 | 0x02 | 0x10);
        bytes.insert(bytes.end(), reply.begin(), reply.end());
        sendRaw(bytes);
        if (answer == Answer::ShortAnswer) {
            receive(w, 2000); // the leaf's reset
            return false;
        }
        // The join completion.
        while (!stop_ && !(receive(w, 100) && (w.flags & 0x02) && w.payload.size() >= 4))
            ;
        if (w.flags & 0x40)
            sawTok = true;
        nxt_ = una_ = 1;
        leafWin_ = w.win;
        return !stop_;
    }
    void run(Answer answer, std::function<bool(std::size_t)> drop, std::function<void(TestRmlRoot&)> hostile)
    {
        if (!acceptJoin(answer))
            return;
        Wire w;
        const std::uint32_t end = 1 + static_cast<std::uint32_t>(data_.size());
        std::vector<std::uint8_t> stream = data_;
        stream.push_back('Z');
        std::vector<bool> sentOnce((stream.size() + 1430) / 1431, false);
        auto lastProgress = std::chrono::steady_clock::now();
        std::uint32_t lastUna = una_;
        bool hostileSent = false;
        while (!stop_) {
            // Send what the leaf's window allows.
            while (static_cast<std::int32_t>(nxt_ - (end + 1)) < 0 &&
                   static_cast<std::int32_t>(nxt_ - (una_ + leafWin_)) < 0) {
                const std::size_t offset = nxt_ - 1;
                const std::size_t n = std::min<std::size_t>(1431, stream.size() - offset);
                const std::size_t segment = offset / 1431;
                const bool last = offset + n == stream.size();
                const bool first = segment < sentOnce.size() && !sentOnce[segment];
                if (segment < sentOnce.size())
                    sentOnce[segment] = true;
                if (!(first && drop && drop(segment)))
                    send(nxt_, 0x02 | (last ? 0x08 : 0), stream.data() + offset, n);
                nxt_ += static_cast<std::uint32_t>(n);
            }
            if (hostile && !hostileSent && una_ > 4 * 1431) {
                hostileSent = true;
                hostile(*this);
            }
            if (receive(w, 20))
                take(w);
            if (una_ != lastUna) {
                lastUna = una_;
                lastProgress = std::chrono::steady_clock::now();
            }
            // Resend from the leaf's point when it stalls or reports a gap.
            const bool stalled = std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(60);
            if (static_cast<std::int32_t>(una_ - (end + 1)) < 0 && stalled) {
                nxt_ = una_;
                ++resends;
                lastProgress = std::chrono::steady_clock::now();
            }
            if (una_ == end + 1 && leafEnded)
                break;
        }
        // Acknowledge the leaf's end until it goes quiet.
        for (int i = 0; i < 20 && !stop_; ++i) {
            send(nxt_, 0x02 | 0x08);
            if (!receive(w, 50))
                break;
            take(w);
        }
    }

    static bool before(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) < 0; }
    void runSession(Service& service, double lossShare, unsigned seed)
    {
        if (!acceptJoin(Answer::Accept))
            return;
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> share(0.0, 1.0);
        // out holds the stream from sequence base on; endSeq is set once "Z" is in.
        std::vector<std::uint8_t> out;
        std::uint32_t base = 1, endSeq = 0;
        bool recovering = false;
        std::uint32_t recoverPoint = 0;
        int duplicates = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        const auto sendData = [&](std::uint32_t seq, std::size_t n) {
            const bool last = endSeq != 0 && seq + n == endSeq;
            ++dataSent;
            if (lossShare > 0 && share(random) < lossShare) {
                ++dataLost;
                return;
            }
            send(seq, 0x02 | (last ? 0x08 : 0), out.data() + (seq - base), n);
        };
        const auto resendFirst = [&] {
            const std::size_t n = std::min<std::size_t>(1431, nxt_ - una_);
            ++resends;
            sendData(una_, n);
        };
        Wire w;
        while (!stop_) {
            if (hangUp_ != 0) {
                // The reset at the leaf's own next byte, so that a leaf
                // whose window has closed takes it too, and sent again in
                // case its buffer was full.
                for (int i = 0; hangUp_ == 2 && i < 10 && !stop_; ++i) {
                    sendRaw(header(una_, rcvNxt_, 0, 0x04));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                return;
            }
            const std::uint32_t top = base + static_cast<std::uint32_t>(out.size());
            if (endSeq == 0) {
                const std::size_t unsent = top - nxt_;
                if (unsent < (256u << 10))
                    service.produce(out, (256u << 10) - unsent);
                if (leafEnded && base + out.size() == top) {
                    out.push_back('Z');
                    endSeq = base + static_cast<std::uint32_t>(out.size());
                }
            }
            const std::uint32_t end = base + static_cast<std::uint32_t>(out.size());
            while (before(nxt_, end) && before(nxt_, una_ + leafWin_)) {
                const std::size_t n = std::min<std::size_t>({1431, end - nxt_, una_ + leafWin_ - nxt_});
                sendData(nxt_, n);
                nxt_ += static_cast<std::uint32_t>(n);
            }
            if (receive(w, 5)) {
                if (!w.payload.empty() && w.seq == rcvNxt_) {
                    const std::size_t n = w.payload.size() - ((w.flags & 0x08) ? 1 : 0);
                    service.fromLeaf(w.payload.data(), n);
                }
                const std::uint32_t before_ = una_;
                take(w);
                if ((w.flags & 0x02) && before(before_, una_)) {
                    duplicates = 0;
                    lastProgress = std::chrono::steady_clock::now();
                    if (recovering && before(una_, recoverPoint))
                        resendFirst(); // the next hole of the same window
                    else
                        recovering = false;
                } else if ((w.flags & 0x02) && w.payload.empty() && w.ack == una_ && before(una_, nxt_) &&
                           ++duplicates == 2 && !recovering) {
                    recovering = true;
                    recoverPoint = nxt_;
                    resendFirst();
                }
                // Keep what may be resent only.
                if (una_ - base > (1u << 20)) {
                    out.erase(out.begin(), out.begin() + (una_ - base));
                    base = una_;
                }
            }
            if (before(una_, nxt_) && std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(30)) {
                resendFirst();
                lastProgress = std::chrono::steady_clock::now();
            }
            if (endSeq != 0 && una_ == endSeq)
                break;
        }
        for (int i = 0; i < 20 && !stop_; ++i) {
            send(nxt_, 0x02 | 0x08);
            if (!receive(w, 50))
                break;
            take(w);
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in leaf_{};
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> hangUp_{0};
    std::vector<std::uint8_t> data_;
    std::uint32_t nxt_ = 1, una_ = 1, leafWin_ = 0, lastAck_ = 0, rcvNxt_ = 1;
};

} // namespace Tovra::Testing
