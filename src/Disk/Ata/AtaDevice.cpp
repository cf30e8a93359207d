#include "Disk/Ata/AtaDevice.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Ata/ErrorIdeController.h"
#include "Disk/DriveAccessHelpers/AtaIdentifyByteOrder.h"
#include "Disk/Errors/XDiskError.h"
#include "Utilities/ConfigurationServer.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "AtaDevice";
constexpr std::uint8_t kLbaDevice = 0x40;

std::string passwordSetting()
{
    Utilities::ConfigurationRef settings;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(settings);
    return settings ? settings.getString(AtaDevice::kPasswordSetting, "") : std::string();
}

} // namespace

void SectorRangeList::remove(std::uint64_t first, std::uint64_t count)
{
    const std::uint64_t end = first + count;
    for (auto it = mRanges.begin(); it != mRanges.end();) {
        const std::uint64_t start = it->first, stop = it->first + it->count;
        const std::uint64_t from = std::max(start, first), to = std::min(stop, end);
        if (from >= to) {
            ++it;
        } else if (from == start) {
            it->first = to;
            it->count = stop - to;
            it = it->count == 0 ? mRanges.erase(it) : std::next(it);
        } else {
            it->count = from - start;
            ++it;
            if (stop > to)
                it = std::next(mRanges.insert(it, {to, stop - to}));
        }
    }
}

std::shared_ptr<AtaDevice> AtaDevice::make(std::shared_ptr<AtaPassThrough> passThrough)
{
    Core::TraceScope scope(kClassName, "make");
    auto device = std::make_shared<AtaDevice>(std::move(passThrough));
    return device->mTotalSectors != 0 ? device : nullptr;
}

AtaDevice::AtaDevice(std::shared_ptr<AtaPassThrough> passThrough)
    : mPassThrough(std::move(passThrough)), mCommandBuffer(kCommandBufferSize)
{
    Core::TraceScope scope(kClassName, "constructor");
    identify();
}

AtaDevice::~AtaDevice() = default;

std::shared_ptr<Core::GenericError> AtaDevice::executeCommand(std::uint8_t flags, std::uint16_t features,
                                                              std::uint16_t sectorCount, std::uint64_t lba,
                                                              std::uint8_t device, std::uint8_t command,
                                                              std::uint8_t registers[8], void* data,
                                                              std::uint32_t& dataLength, std::uint32_t timeoutSeconds)
{
    Core::TraceScope scope(kClassName, "executeCommand");
    if (auto error = mPassThrough->executeAtaCommand(flags, features, sectorCount, lba, device, command, registers,
                                                     data, dataLength, timeoutSeconds))
        return error;
    const std::uint8_t status = registers[6];
    if (status & 0x01)
        return std::make_shared<ErrorIdeController>(0, registers[0], registers[5], registers[4], registers[3],
                                                    registers[2], registers[1]);
    if (status & 0x20)
        return std::make_shared<ErrorIdeApplication>(12);
    return nullptr;
}

std::uint16_t AtaDevice::word(int index) const
{
    return Core::loadLittleEndian16(mIdentify->data() + 2 * index);
}

void AtaDevice::identify()
{
    Core::TraceScope scope(kClassName, "identify");
    const std::uint8_t command = mPassThrough->getAtaPassThroughMode() == 2 ? 0xA1 : 0xEC;
    std::uint8_t registers[8] = {};
    std::uint32_t length = 512;
    std::fill(mCommandBuffer.begin(), mCommandBuffer.begin() + 512, 0);
    if (executeCommand(0x13, 0, 0, 0, kLbaDevice, command, registers, mCommandBuffer.data(), length, 10))
        return;
    fixupByteOrder(mCommandBuffer.data());
    mIdentify.emplace(mCommandBuffer.begin(), mCommandBuffer.begin() + 512);
    std::uint64_t total = (word(53) & 1) ? std::uint64_t{word(54)} * word(55) * word(56)
                                         : std::uint64_t{word(1)} * word(3) * word(6);
    const std::uint64_t lba28 = word(60) | (std::uint64_t{word(61)} << 16);
    if (lba28 != 0)
        total = lba28;
    std::uint64_t lba48 = 0;
    for (int i = 3; i >= 0; --i)
        lba48 = (lba48 << 16) | word(100 + i);
    if ((word(83) & (1u << 10)) && lba48 > lba28)
        total = lba48;
    mTotalSectors = static_cast<std::int64_t>(total);
}

bool AtaDevice::isTrimSupported() const
{
    return mIdentify && (word(169) & 1) != 0;
}

std::size_t AtaDevice::getMaxTrimRanges() const
{
    const std::size_t blocks = kCommandBufferSize / 512;
    const std::size_t reported = mIdentify ? word(105) : 0;
    return (reported != 0 && reported < blocks ? reported : blocks) * 64;
}

void AtaDevice::trim(std::uint64_t first, std::uint64_t count)
{
    SectorRangeList list;
    list.add(first, count);
    trimRanges(list);
}

void AtaDevice::trimRanges(const SectorRangeList& ranges)
{
    Core::TraceScope scope(kClassName, "trimRanges");
    const std::size_t limit = getMaxTrimRanges();
    std::vector<std::uint64_t> batch;
    for (const SectorRangeList::Range& range : ranges.ranges()) {
        for (std::uint64_t at = range.first, left = range.count; left > 0;) {
            const std::uint64_t n = std::min<std::uint64_t>(left, 65535);
            batch.push_back((at & 0xFFFFFFFFFFFFull) | (n << 48));
            at += n;
            left -= n;
            if (batch.size() == limit) {
                sendTrimRanges(batch);
                batch.clear();
            }
        }
    }
    if (!batch.empty())
        sendTrimRanges(batch);
}

void AtaDevice::sendTrimRanges(const std::vector<std::uint64_t>& entries)
{
    Core::TraceScope scope(kClassName, "sendTrimRanges");
    const std::size_t payload = (entries.size() * 8 + 511) / 512 * 512;
    if (payload > mCommandBuffer.size())
        throw XDiskError(TOVRA_HERE, std::make_shared<ErrorIdeApplication>(9));
    std::fill(mCommandBuffer.begin(), mCommandBuffer.begin() + payload, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (int b = 0; b < 8; ++b)
            mCommandBuffer[8 * i + b] = static_cast<std::uint8_t>(entries[i] >> (8 * b));
    }
    std::uint8_t registers[8] = {};
    std::uint32_t length = static_cast<std::uint32_t>(payload);
    if (auto error = executeCommand(0x2C, 0x0001, static_cast<std::uint16_t>(payload / 512), 0, kLbaDevice, 0x06,
                                    registers, mCommandBuffer.data(), length, 10))
        throw XDiskError(TOVRA_HERE, error);
}

bool AtaDevice::isSecureEraseSupported() const
{
    return mIdentify && (word(82) & 2) != 0 && (word(128) & 2) == 0;
}

void AtaDevice::runStep(std::uint8_t flags, std::uint8_t command, void* data, std::uint32_t length,
                        std::uint32_t timeout)
{
    std::uint8_t registers[8] = {};
    if (auto error = executeCommand(flags, 0, 0, 0, kLbaDevice, command, registers, data, length, timeout))
        throw XDiskError(TOVRA_HERE, error);
}

void AtaDevice::secureErase()
{
    Core::TraceScope scope(kClassName, "secureErase");
    const std::string password = passwordSetting();
    if (password.empty() || password.size() > 32)
        throw XDiskError(TOVRA_HERE, std::make_shared<Core::ErrorString>(
                                         "No ATA security password is set (AtaDevice::securityErasePassword)"));
    std::vector<std::uint8_t> block(512, 0);
    std::memcpy(block.data() + 2, password.data(), password.size());
    runStep(0x14, 0xF1, block.data(), 512, 10);
    try {
        runStep(0x00, 0xF3, nullptr, 0, 10);
        runStep(0x14, 0xF4, block.data(), 512, 86400);
    } catch (const XDiskError&) {
        // The password must not stay set on a drive whose erase did not run.
        std::uint8_t registers[8] = {};
        std::uint32_t length = 512;
        executeCommand(0x14, 0, 0, 0, kLbaDevice, 0xF6, registers, block.data(), length, 10);
        throw;
    }
}

} // namespace Tovra::Disk
