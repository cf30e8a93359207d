#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

#include "Core/ByteOrder.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Thread.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Properties/BinaryStream.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/McastRemoteComm.h"
#include "tovra/src/core/targets/PeerLink/TcpipRemoteComm.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kChannelMessages[] = {
    {"ERROR_PEER_CONNECTION_TERMINATED", ERROR_PEER_CONNECTION_TERMINATED, "Peer/TovraCasting connection terminated"},
    {"ERROR_VERSION_MISMATCH", ERROR_VERSION_MISMATCH, "Tovra Version Mismatch"},
    {"ERROR_VERSION_SLAVE", ERROR_VERSION_SLAVE, "Secondary reported version %s"},
};
const Utilities::StringTable kChannelMessageTable(kChannelMessages, std::size(kChannelMessages));

constexpr std::uint16_t kVersionCommand = 8;
constexpr std::size_t kVersionBuffer = 112;
constexpr std::size_t kScratch = 65536;

// A requester with an OK button under its title; a run nobody watches
// (batch, no screen) gets the text where errors are shown, since the
// requester would show nothing there.
void showPeerMessage(std::uint32_t titleId, std::uint32_t textId, const char* argument)
{
    const std::string format = getMessageText(textId);
    char text[kFormatBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format.c_str(), argument);
#pragma GCC diagnostic pop
    QuestionCallback& questions = getQuestionCallback();
    if (questions.canAsk() && !noPromptMode())
        questions.textRequester(text, BUTTONS_OK, titleId);
    else
        showFormattedError("%s: %s", getMessageText(titleId).c_str(), text);
}

} // namespace

void pollKeepAlive()
{
    auto* keepAlive = dynamic_cast<Utilities::KeepAliveManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("KeepAliveManager"));
    if (keepAlive != nullptr)
        keepAlive->poll();
}

const char* peerVersionText()
{
    return getFullVersion();
}

remoteComm::~remoteComm() = default;

void remoteComm::waitForRecv(unsigned milliseconds)
{
    Sleep(milliseconds);
}

remoteComm* remoteComm::make(int linkType)
{
    if (linkType == 10 || linkType == 11)
        return new TCPIPRemoteComm();
    if (linkType == 16)
        return new MCastRemoteComm();
    return nullptr;
}

void remoteComm::sendCommand(std::uint16_t command, std::uint32_t value, const void* part1, std::uint32_t length1,
                             const void* part2, std::uint32_t length2)
{
    mSendHeader.command = command;
    mSendHeader.length = length1 + length2;
    mSendHeader.value = value;
    std::uint8_t wire[kPeerHeaderSize];
    Core::storeBigEndian16(wire, mSendHeader.command);
    Core::storeBigEndian32(wire + 2, mSendHeader.length);
    Core::storeBigEndian32(wire + 6, mSendHeader.value);
    send(wire, kPeerHeaderSize, part1, length1, part2, length2);
}

void remoteComm::sendPropertySet(std::uint16_t command, std::uint32_t value, const Utilities::PropertySet& set)
{
    Utilities::BinaryStreamMemory stream(128);
    Utilities::BinaryStreamSerialiserSimple out(stream);
    set.write(out);
    sendCommand(command, value, stream.getBuffer(), static_cast<std::uint32_t>(stream.size()));
}

void remoteComm::readHeader()
{
    std::uint8_t wire[kPeerHeaderSize];
    internalRecvData(wire, kPeerHeaderSize);
    mRecvHeader.command = Core::loadBigEndian16(wire);
    mRecvHeader.length = Core::loadBigEndian32(wire + 2);
    mRecvHeader.value = Core::loadBigEndian32(wire + 6);
    mPayloadRead = 0;
}

std::uint16_t remoteComm::recvCommand(bool wait)
{
    if (mPayloadPending) {
        flushRecvData();
        mPayloadPending = false;
    }
    if (wait && mPollWhileWaiting) {
        // No time limit, but a Control-C or SIGTERM ends the wait.
        while (!recvWaiting()) {
            userInterrupt();
            pollKeepAlive();
            waitForRecv(10);
        }
    }
    readHeader();
    mPayloadPending = true;
    return mRecvHeader.command;
}

std::uint32_t remoteComm::recvCommand(int expected)
{
    if (mPayloadPending) {
        flushRecvData();
        mPayloadPending = false;
    }
    mAwaited = expected;
    readHeader();
    while (mRecvHeader.command != static_cast<std::uint16_t>(expected)) {
        mPayloadPending = true;
        flushRecvData();
        readHeader();
    }
    mPayloadPending = true;
    replyHeaderArrived();
    return mRecvHeader.length;
}

std::int64_t remoteComm::recvData(void* buffer, std::int64_t count)
{
    if (count == -1) {
        if (mPayloadRead >= mRecvHeader.length)
            return 0;
        count = static_cast<std::int64_t>(mRecvHeader.length - mPayloadRead);
    } else if (count < 0 || mPayloadRead + static_cast<std::uint64_t>(count) > mRecvHeader.length) {
        raiseInternalError(12004, "recvData asking for to much data!!");
    }
    internalRecvData(buffer, static_cast<std::uint64_t>(count));
    mPayloadRead += static_cast<std::uint64_t>(count);
    return count;
}

bool remoteComm::recvPropertySet(Utilities::PropertySet& set)
{
    if (payloadLeft() > kMaxPropertySet) {
        set = Utilities::PropertySet();
        return false;
    }
    std::vector<std::uint8_t> bytes(payloadLeft());
    if (!bytes.empty())
        recvData(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    class Checked : public Utilities::BinaryStreamDeserialiserSimple {
    public:
        using BinaryStreamDeserialiserSimple::BinaryStreamDeserialiserSimple;
        void onShortRead() override { failed = true; }
        void onFormatError() override { failed = true; }
        bool failed = false;
    };
    Utilities::BinaryStreamMemory stream(static_cast<const void*>(bytes.data()), bytes.size());
    Checked in(stream);
    set.read(stream, in, false);
    if (in.failed)
        set = Utilities::PropertySet();
    return !in.failed;
}

void remoteComm::flushRecvData()
{
    if (mPayloadRead >= mRecvHeader.length)
        return;
    std::vector<std::uint8_t> scratch(std::min<std::uint64_t>(kScratch, mRecvHeader.length - mPayloadRead));
    while (mPayloadRead < mRecvHeader.length) {
        const std::uint64_t piece = std::min<std::uint64_t>(scratch.size(), mRecvHeader.length - mPayloadRead);
        internalRecvData(scratch.data(), piece);
        mPayloadRead += piece;
    }
}

void remoteComm::internalRecvData(void* buffer, std::uint64_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        const std::uint32_t asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, 0x7FFFFFFF));
        const std::uint32_t got = recvBuffer(bytes, asked);
        if (got == 0)
            raiseSystemError(static_cast<int>(ERROR_PEER_CONNECTION_TERMINATED));
        bytes += got;
        count -= got;
    }
}

void remoteComm::resetReceiveState()
{
    mRecvHeader = PeerMessageHeader();
    mPayloadPending = false;
    mPayloadRead = 0;
}

void remoteComm::cleanupRemoteComm()
{
    close_connections();
    shutdown();
}

void remoteComm::sendVersionInfo()
{
    const char* version = peerVersionText();
    sendCommand(kVersionCommand, 0, version, static_cast<std::uint32_t>(std::strlen(version) + 1));
}

bool remoteComm::checkVersionInfo()
{
    sendCommand(kVersionCommand, 0);
    recvCommand(static_cast<int>(kVersionCommand));
    // A longer text than the buffer holds is cut; the rest is dropped.
    char peer[kVersionBuffer] = {};
    recvData(peer, std::min<std::int64_t>(payloadLeft(), kVersionBuffer - 1));
    if (std::strcmp(peer, peerVersionText()) == 0)
        return true;
    showPeerMessage(ERROR_VERSION_MISMATCH, ERROR_VERSION_SLAVE, peer);
    return false;
}

} // namespace Tovra
