#include "tovra/src/amcast/net/IPSocket.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Platform/Error.h"
#include "Platform/IpHelper.h"
#include "Platform/Thread.h"
#include "tovra/src/rml/TransportLog.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t kErrorNetwork = 142;
constexpr std::uint64_t kPacingPeriod = 100000;
constexpr int kSendAttempts = 5000;
constexpr int kReceiveBufferSize = 262144;
// Room for any datagram of the session with its tag.
constexpr std::size_t kTaggedDatagramMax = kNetPktBufferSize + kPacketTagSize;

[[noreturn]] void networkError(int line)
{
    throw AError(kErrorNetwork, "IPSocket.cpp", static_cast<std::uint32_t>(line));
}

SOCKADDR_IN socketAddress(const IPAddress& a)
{
    SOCKADDR_IN s{};
    s.sin_family = AF_INET;
    s.sin_port = Core::byteSwap16(a.port);
    s.sin_addr = Core::byteSwap32(a.address);
    return s;
}

} // namespace

IPSocket::IPSocket(const IPAddress& group, std::uint32_t speed, int type, const IPAddress& interfaceAddress)
    : type_(type), group_(group), interface_(interfaceAddress)
{
    setSpeed(speed);
    WSADATA data;
    if (WSAStartup(0x0101, &data) != 0) {
        WSACleanup();
        networkError(__LINE__);
    }
    started_ = true;
    if (type != 1) {
        // Only the UDP socket is made by this system.
        close();
        networkError(__LINE__);
    }
    handle_ = Winsock::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    SOCKADDR_IN local{};
    local.sin_family = AF_INET;
    local.sin_port = Core::byteSwap16(group.port);
    if (handle_ == INVALID_SOCKET || Winsock::bind(handle_, &local, sizeof local) != 0) {
        close();
        networkError(__LINE__);
    }
    try {
        setBlocking(false);
    } catch (...) {
        close();
        throw;
    }
    // The system may grant less (its limit); the result is not acted on.
    const int size = kReceiveBufferSize;
    Winsock::setsockopt(handle_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
}

IPSocket::~IPSocket()
{
    close();
}

void IPSocket::close()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (handle_ != INVALID_SOCKET)
        Winsock::closesocket(handle_);
    handle_ = INVALID_SOCKET;
    if (started_)
        WSACleanup();
    started_ = false;
}

void IPSocket::setBlocking(bool blocking)
{
    ULONG nonBlocking = blocking ? 0 : 1;
    if (Winsock::ioctlsocket(handle_, static_cast<LONG>(FIONBIO), &nonBlocking) != 0)
        networkError(__LINE__);
}

void IPSocket::joinMembership(int option, const IPAddress& group)
{
    IP_MREQ request{Core::byteSwap32(group.address), Core::byteSwap32(interface_.address)};
    if (Winsock::setsockopt(handle_, IPPROTO_IP, option, reinterpret_cast<const char*>(&request), sizeof request) != 0)
        networkError(__LINE__);
}

void IPSocket::joinGroup(const IPAddress& group)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    joinMembership(IP_ADD_MEMBERSHIP, group);
    const char off = 0;
    if (Winsock::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_LOOP, &off, 1) != 0)
        networkError(__LINE__);
    const char ttl = 32;
    if (Winsock::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, 1) != 0)
        networkError(__LINE__);
    const DWORD outgoing = Core::byteSwap32(interface_.address);
    if (Winsock::setsockopt(handle_, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&outgoing), 4) != 0)
        networkError(__LINE__);
}

void IPSocket::leaveGroup(const IPAddress& group)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    joinMembership(IP_DROP_MEMBERSHIP, group);
}

void IPSocket::setSpeed(std::uint32_t speed)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (speed == 0)
        speed = 1;
    if (speed == speed_)
        return;
    speed_ = speed;
    pacing_.start(kPacingPeriod);
    quota_ = ((speed << 20) / getMaxPayload()) / static_cast<std::uint32_t>(1000000 / kPacingPeriod);
    sent_ = 0;
    credit_ = 0;
}

std::size_t IPSocket::send(const std::uint8_t* bytes, std::size_t length)
{
    if (length == 0)
        return 0;
    std::unique_lock<std::recursive_mutex> guard(lock_);
    if (sent_ >= quota_ + credit_) {
        const std::uint64_t n = pacing_.elapsedPeriods();
        credit_ = n > 0 ? static_cast<std::uint32_t>((n - 1) * quota_) : 0;
        sent_ = 0;
    }
    const SOCKADDR_IN to = socketAddress(group_);
    std::array<std::uint8_t, kTaggedDatagramMax> tagged;
    const std::uint8_t* datagram = bytes;
    std::size_t datagramLength = length;
    if (!secret_.empty()) {
        if (length + kPacketTagSize > tagged.size())
            return 0;
        std::memcpy(tagged.data(), bytes, length);
        packetTag(secret_, bytes, length, tagged.data() + length);
        datagram = tagged.data();
        datagramLength = length + kPacketTagSize;
    }
    int result = SOCKET_ERROR;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        result = Winsock::sendto(handle_, reinterpret_cast<const char*>(datagram), static_cast<int>(datagramLength), 0,
                                 &to, sizeof to);
        if (result != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK)
            break;
        // A full send buffer: up to 10 s for the socket to become writable
        // (the answer is not acted on), then the attempts go on.
        if (attempt == 0) {
            guard.unlock();
            waitReady(10, 0, true);
            guard.lock();
            continue;
        }
        Sleep(0);
    }
    ++sent_;
    if (result == SOCKET_ERROR)
        return 0;
    return std::min(static_cast<std::size_t>(result), length);
}

std::size_t IPSocket::receive(std::uint8_t* buffer, std::size_t size)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (hasPutBack_) {
        const std::size_t n = std::min(putBack_.size(), size);
        std::memcpy(buffer, putBack_.data(), n);
        hasPutBack_ = false;
        return n;
    }
    if (!secret_.empty())
        return receiveTagged(buffer, size);
    const int got =
        Winsock::recvfrom(handle_, reinterpret_cast<char*>(buffer), static_cast<int>(size), 0, nullptr, nullptr);
    if (got >= 0)
        return static_cast<std::size_t>(got);
    const int error = WSAGetLastError();
    // A datagram longer than the buffer is no packet of the session.
    if (error == WSAEWOULDBLOCK || error == WSAEMSGSIZE || error == WSAECONNRESET)
        return 0;
    networkError(__LINE__);
}

std::size_t IPSocket::receiveTagged(std::uint8_t* buffer, std::size_t size)
{
    std::array<std::uint8_t, kTaggedDatagramMax> datagram;
    const int got = Winsock::recvfrom(handle_, reinterpret_cast<char*>(datagram.data()),
                                      static_cast<int>(datagram.size()), 0, nullptr, nullptr);
    if (got < 0) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK || error == WSAEMSGSIZE || error == WSAECONNRESET)
            return 0;
        networkError(__LINE__);
    }
    const std::size_t length = static_cast<std::size_t>(got);
    if (length < kPacketTagSize || length - kPacketTagSize > size)
        return 0;
    std::uint8_t tag[kPacketTagSize];
    packetTag(secret_, datagram.data(), length - kPacketTagSize, tag);
    if (CRYPTO_memcmp(tag, datagram.data() + length - kPacketTagSize, kPacketTagSize) != 0) {
        MCastLogPrintf(30, "IPSocket: a datagram without the session's tag is dropped\n");
        return 0;
    }
    std::memcpy(buffer, datagram.data(), length - kPacketTagSize);
    return length - kPacketTagSize;
}

void IPSocket::setSecret(const std::string& secret)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    secret_ = secret;
}

void packetTag(const std::string& secret, const std::uint8_t* bytes, std::size_t length, std::uint8_t* tag)
{
    std::uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), bytes, length, digest, &digestLength);
    std::memcpy(tag, digest, kPacketTagSize);
}

void IPSocket::putBack(const std::uint8_t* bytes, std::size_t length)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    putBack_.assign(bytes, bytes + length);
    hasPutBack_ = true;
}

bool IPSocket::waitReady(long seconds, long microseconds, bool forWriting)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (!forWriting && hasPutBack_)
            return true;
    }
    FD_SET ready{1, {handle_}};
    FD_SET failed{1, {handle_}};
    const TIMEVAL wait{static_cast<LONG>(seconds), static_cast<LONG>(microseconds)};
    const int n = Winsock::select(0, forWriting ? nullptr : &ready, forWriting ? &ready : nullptr, &failed, &wait);
    return n > 0 && ready.fd_count == 1;
}

// The hardware address of the first Ethernet adapter that has one, from the
// interface table (IP Helper here, where no SNMP agent serves it); zero when
// there is none. Dial-up adapters ("DEST" and a zero byte) and all-zero
// addresses are passed over.
NodeId readHardwareAddress()
{
    NodeId node;
    std::vector<std::uint8_t> buffer;
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW || size == 0)
        return node;
    buffer.assign(size, 0);
    if (GetAdaptersInfo(reinterpret_cast<PIP_ADAPTER_INFO>(buffer.data()), &size) != ERROR_SUCCESS)
        return node;
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data()); a != nullptr; a = a->Next) {
        if (a->Type != MIB_IF_TYPE_ETHERNET || a->AddressLength < node.bytes.size())
            continue;
        if (std::memcmp(a->Address, "DEST\0", 5) == 0)
            continue;
        if (std::all_of(a->Address, a->Address + node.bytes.size(), [](BYTE b) { return b == 0; }))
            continue;
        std::copy_n(a->Address, node.bytes.size(), node.bytes.begin());
        break;
    }
    return node;
}

NodeId IPSocket::getNodeId()
{
    if (nodeKnown_)
        return node_;
    node_ = readHardwareAddress();
    if (node_.isZero()) {
        MicrosecondTimer timer;
        std::srand(static_cast<unsigned>(timer.now()));
        for (auto& b : node_.bytes)
            b = static_cast<std::uint8_t>(std::rand() & 0xFF);
    }
    nodeKnown_ = true;
    return node_;
}

} // namespace Tovra
