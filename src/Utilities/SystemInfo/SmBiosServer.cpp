#include "Utilities/SystemInfo/SmBiosServer.h"

#include "Platform/Firmware.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Tovra::Hal {

namespace {

constexpr std::uint8_t kEndOfTable = 127;
constexpr std::size_t kHeaderSize = 4;
constexpr std::size_t kRawHeaderSize = 8;

std::mutex g_serverLock;
std::shared_ptr<SmBiosServer> g_server;
bool g_made = false;

} // namespace

SmBiosServer::SmBiosServer(std::vector<std::uint8_t> structures) : table_(std::move(structures))
{
    const std::size_t size = table_.size();
    std::size_t offset = 0;
    while (size - offset >= kHeaderSize) {
        const std::uint8_t type = table_[offset];
        const std::size_t formatted = table_[offset + 1];
        if (formatted < kHeaderSize || formatted > size - offset)
            break;
        // The string area ends with two zero bytes (an empty string).
        std::size_t end = 0;
        for (std::size_t i = offset + formatted; i + 1 < size; ++i) {
            if (table_[i] == 0 && table_[i + 1] == 0) {
                end = i + 2;
                break;
            }
        }
        if (end == 0 || type == kEndOfTable)
            break;
        entries_.push_back(Entry{type, offset, end - offset});
        maxSize_ = std::max(maxSize_, static_cast<std::uint32_t>(end - offset));
        offset = end;
    }
}

bool SmBiosServer::getSmBiosStructure(std::uint8_t type, void* buffer, std::uint32_t length,
                                      std::uint32_t instance) const
{
    for (const Entry& entry : entries_) {
        if (entry.type != type)
            continue;
        if (instance-- != 0)
            continue;
        std::memcpy(buffer, table_.data() + entry.offset, std::min<std::size_t>(entry.size, length));
        return true;
    }
    return false;
}

std::shared_ptr<SmBiosServer> SmBiosServerTable::make()
{
    const UINT needed = GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, nullptr, 0);
    if (needed == 0)
        return {};
    std::vector<std::uint8_t> raw(needed);
    const UINT got = GetSystemFirmwareTable(RSMB_FIRMWARE_TABLE_PROVIDER, 0, raw.data(), needed);
    if (got == 0 || got > needed)
        return {};
    return fromRawTable(raw.data(), got);
}

std::shared_ptr<SmBiosServer> SmBiosServerTable::fromRawTable(const std::uint8_t* raw, std::size_t size)
{
    if (raw == nullptr || size < kRawHeaderSize)
        return {};
    RawSMBIOSData header;
    std::memcpy(&header, raw, kRawHeaderSize);
    const std::size_t length = std::min<std::size_t>(header.Length, size - kRawHeaderSize);
    auto server = std::make_shared<SmBiosServer>(
        std::vector<std::uint8_t>(raw + kRawHeaderSize, raw + kRawHeaderSize + length));
    if (server->getStructureCount() == 0)
        return {};
    return server;
}

std::shared_ptr<SmBiosServer> getSmBiosServer()
{
    std::lock_guard<std::mutex> lock(g_serverLock);
    if (!g_made) {
        g_server = SmBiosServerTable::make();
        g_made = true;
    }
    return g_server;
}

void resetSmBiosServer()
{
    std::lock_guard<std::mutex> lock(g_serverLock);
    g_server.reset();
    g_made = false;
}

const char* findStringInBuffer(const char* stringArea, unsigned number)
{
    if (number == 0)
        return "";
    const char* p = stringArea;
    for (unsigned i = 1; *p != '\0'; ++i) {
        if (i == number)
            return p;
        p += std::strlen(p) + 1;
    }
    return "";
}

const char* findStringInBuffer(const char* stringArea, const char* end, unsigned number)
{
    if (number == 0 || stringArea == nullptr || stringArea >= end)
        return "";
    const char* p = stringArea;
    for (unsigned i = 1; p < end && *p != '\0'; ++i) {
        const void* zero = std::memchr(p, 0, static_cast<std::size_t>(end - p));
        if (zero == nullptr)
            return "";
        if (i == number)
            return p;
        p = static_cast<const char*>(zero) + 1;
    }
    return "";
}

} // namespace Tovra::Hal
