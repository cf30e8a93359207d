// A folder laid out as /sys/bus/pci/devices ("0000:bb:dd.f" folders with
// "config" and "resource"), and a server that reads and writes the copies
// there as a bus would: a BAR keeps only the address bits its size allows
// and its read-only type bits. Nothing reaches a real device.
#pragma once

#include "Disk/Pci/PciServer.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace PciTest {

namespace fs = std::filesystem;

inline std::string functionName(int bus, int device, int function)
{
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus, device, function);
    return name;
}

class PciTree {
public:
    explicit PciTree(const std::string& tag)
        : root_(fs::temp_directory_path() / ("tovra-pci-" + tag + "-" + std::to_string(::getpid())))
    {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~PciTree()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

    // A function with a 256-byte header; layout 1 is a PCI-to-PCI bridge.
    void function(int bus, int device, int function, std::uint8_t header = 0, std::uint16_t id = 0x1000)
    {
        std::array<std::uint8_t, 256> config{};
        put(config, 0x00, 0x1AF4, 2);
        put(config, 0x02, id, 2);
        config[0x0E] = header;
        fs::create_directories(root_ / functionName(bus, device, function));
        save(bus, device, function, config);
        std::vector<std::uint64_t> sizes(13, 0);
        saveSizes(bus, device, function, sizes);
    }
    void bridge(int bus, int device, int function, int secondary, int subordinate, bool multiFunction = false)
    {
        this->function(bus, device, function, static_cast<std::uint8_t>(1 | (multiFunction ? 0x80 : 0)), 0x0001);
        set(bus, device, function, 0x19, static_cast<std::uint32_t>(secondary), 1);
        set(bus, device, function, 0x1A, static_cast<std::uint32_t>(subordinate), 1);
        // Windows off until given: base above limit.
        set(bus, device, function, 0x1C, 0xF0, 1);
        set(bus, device, function, 0x1D, 0x00, 1);
        set(bus, device, function, 0x20, 0xFFF0, 2);
        set(bus, device, function, 0x22, 0x0000, 2);
        set(bus, device, function, 0x24, 0xFFF0, 2);
        set(bus, device, function, 0x26, 0x0000, 2);
    }
    // A bridge's 16-bit I/O window [base, limit] (4 KiB steps).
    void ioWindow(int bus, int device, int function, std::uint32_t base, std::uint32_t limit)
    {
        set(bus, device, function, 0x1C, ((base >> 12) << 4) | 1, 1);
        set(bus, device, function, 0x1D, ((limit >> 12) << 4) | 1, 1);
        set(bus, device, function, 0x30, base >> 16, 2);
        set(bus, device, function, 0x32, limit >> 16, 2);
    }
    // A bridge's memory window (1 MiB steps), or its prefetchable one.
    void memoryWindow(int bus, int device, int function, std::uint32_t base, std::uint32_t limit,
                      bool prefetchable = false)
    {
        set(bus, device, function, prefetchable ? 0x24 : 0x20, (base >> 20) << 4, 2);
        set(bus, device, function, prefetchable ? 0x26 : 0x22, (limit >> 20) << 4, 2);
    }
    // A BAR of that size: I/O, 32-bit memory, or 64-bit memory taking the
    // next register too; address 0 is unassigned.
    enum Kind { Io, Memory32, Memory64, Prefetchable32 };
    void bar(int bus, int device, int function, int index, Kind kind, std::uint64_t address, std::uint64_t size)
    {
        const std::uint32_t type = kind == Io ? 1 : kind == Memory64 ? 4 : kind == Prefetchable32 ? 8 : 0;
        set(bus, device, function, 0x10 + 4 * index, static_cast<std::uint32_t>(address) | type, 4);
        if (kind == Memory64)
            set(bus, device, function, 0x14 + 4 * index, static_cast<std::uint32_t>(address >> 32), 4);
        auto sizes = loadSizes(bus, device, function);
        sizes[index] = size;
        saveSizes(bus, device, function, sizes);
    }
    // The power-management capability at 0x40 in that state.
    void powerManagement(int bus, int device, int function, int state, bool deviceSpecificInit)
    {
        set(bus, device, function, 0x06, 0x10, 2);
        set(bus, device, function, 0x34, 0x40, 1);
        set(bus, device, function, 0x40, 0x0001, 2);
        set(bus, device, function, 0x42, deviceSpecificInit ? 0x23 : 0x03, 2);
        set(bus, device, function, 0x44, static_cast<std::uint32_t>(state), 2);
    }

    void set(int bus, int device, int function, int offset, std::uint32_t value, int size)
    {
        auto config = load(bus, device, function);
        put(config, offset, value, size);
        save(bus, device, function, config);
    }
    std::uint32_t get(int bus, int device, int function, int offset, int size) const
    {
        const auto config = load(bus, device, function);
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(config[offset + i]) << (8 * i);
        return value;
    }

    fs::path folder(int bus, int device, int function) const { return root_ / functionName(bus, device, function); }

    // The BAR sizes the "resource" file gives (0: no BAR there).
    std::vector<std::uint64_t> loadSizes(int bus, int device, int function) const
    {
        std::vector<std::uint64_t> sizes;
        std::ifstream in(folder(bus, device, function) / "resource");
        std::string start, end, flags;
        while (in >> start >> end >> flags) {
            const std::uint64_t s = std::stoull(start, nullptr, 16);
            const std::uint64_t e = std::stoull(end, nullptr, 16);
            sizes.push_back(e == 0 ? 0 : e - s + 1);
        }
        return sizes;
    }

private:
    using Config = std::array<std::uint8_t, 256>;
    static void put(Config& config, int offset, std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            config[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    Config load(int bus, int device, int function) const
    {
        Config config{};
        std::ifstream(folder(bus, device, function) / "config", std::ios::binary)
            .read(reinterpret_cast<char*>(config.data()), config.size());
        return config;
    }
    void save(int bus, int device, int function, const Config& config) const
    {
        std::ofstream(folder(bus, device, function) / "config", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(config.data()), config.size());
    }
    void saveSizes(int bus, int device, int function, const std::vector<std::uint64_t>& sizes) const
    {
        std::ofstream out(folder(bus, device, function) / "resource", std::ios::trunc);
        char line[64];
        for (std::uint64_t size : sizes) {
            std::snprintf(line, sizeof line, "0x%016llx 0x%016llx 0x%016llx\n", 0ull,
                          static_cast<unsigned long long>(size == 0 ? 0 : size - 1), 0ull);
            out << line;
        }
    }

    fs::path root_;
};

// Reads and writes the "config" files of a tree; records every write.
class PciTreeServer : public Tovra::Disk::PciServer {
public:
    struct Write {
        int bus, device, function, offset;
        std::uint32_t value;
        int size;
        bool operator==(const Write&) const = default;
    };

    explicit PciTreeServer(const fs::path& root, std::uint8_t buses = 4) : root_(root), buses_(buses) {}

    std::uint8_t getBusCount() override { return buses_; }
    std::uint8_t readConfigByte(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        return static_cast<std::uint8_t>(read(b, d, f, o, 1));
    }
    std::uint16_t readConfigWord(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        return static_cast<std::uint16_t>(read(b, d, f, o, 2));
    }
    std::uint32_t readConfigDword(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o) override
    {
        return read(b, d, f, o, 4);
    }
    void writeConfigByte(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o, std::uint8_t v) override
    {
        write(b, d, f, o, v, 1);
    }
    void writeConfigWord(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o, std::uint16_t v) override
    {
        write(b, d, f, o, v, 2);
    }
    void writeConfigDword(std::uint8_t b, std::uint8_t d, std::uint8_t f, std::uint16_t o, std::uint32_t v) override
    {
        write(b, d, f, o, v, 4);
    }

    std::vector<Write> writes;

private:
    fs::path config(int b, int d, int f) const { return root_ / functionName(b, d, f) / "config"; }

    std::uint32_t read(int b, int d, int f, int o, int size) const
    {
        const std::uint32_t allOnes = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
        std::ifstream in(config(b, d, f), std::ios::binary);
        if (!in)
            return allOnes;
        std::uint8_t bytes[4] = {};
        in.seekg(o);
        if (!in.read(reinterpret_cast<char*>(bytes), size))
            return allOnes;
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        return value;
    }

    void write(int b, int d, int f, int o, std::uint32_t value, int size)
    {
        writes.push_back({b, d, f, o, value, size});
        if (!fs::exists(config(b, d, f)))
            return;
        const int layout = read(b, d, f, 0x0E, 1) & 0x7F;
        const int barEnd = layout == 0 ? 0x28 : layout == 1 ? 0x18 : 0x10;
        if (size == 4 && o >= 0x10 && o < barEnd && (o & 3) == 0)
            value = barValue(b, d, f, (o - 0x10) / 4, value);
        std::fstream out(config(b, d, f), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(o);
        for (int i = 0; i < size; ++i)
            out.put(static_cast<char>(value >> (8 * i)));
    }

    // What a BAR register keeps of a write.
    std::uint32_t barValue(int b, int d, int f, int index, std::uint32_t value) const
    {
        const std::uint32_t current = read(b, d, f, 0x10 + 4 * index, 4);
        if (index > 0) {
            const std::uint32_t below = read(b, d, f, 0x10 + 4 * (index - 1), 4);
            if ((below & 1) == 0 && ((below >> 1) & 3) == 2 && sizeOf(b, d, f, index) == 0)
                return value;    // the upper half of a 64-bit BAR
        }
        const std::uint64_t size = sizeOf(b, d, f, index);
        if (size == 0)
            return 0;
        const std::uint32_t typeBits = (current & 1) != 0 ? (current & 1) : (current & 0xF);
        const std::uint32_t low = (current & 1) != 0 ? 3 : 0xF;
        const auto addressMask = static_cast<std::uint32_t>(~(size - 1));
        return (value & addressMask & ~low) | typeBits;
    }
    std::uint64_t sizeOf(int b, int d, int f, int index) const
    {
        std::ifstream in(root_ / functionName(b, d, f) / "resource");
        std::string start, end, flags;
        for (int i = 0; in >> start >> end >> flags; ++i) {
            if (i == index) {
                const std::uint64_t e = std::stoull(end, nullptr, 16);
                return e == 0 ? 0 : e - std::stoull(start, nullptr, 16) + 1;
            }
        }
        return 0;
    }

    fs::path root_;
    std::uint8_t buses_;
};

} // namespace PciTest
