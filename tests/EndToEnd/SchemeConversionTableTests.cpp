// The partitioning scheme chosen for the computer a restore or copy runs on,
// where it meets the older features, as a user runs it: the firmware of the
// machine (BIOS or UEFI) x the source's table (MBR or GPT) x -NOCONVERT, a
// GRUB 2 boot sector with its core image in the boot track, 512- and
// 4096-byte sectors both ways, -PRESERVE, an LVM2 physical volume in a
// primary or a logical partition (typed LVM or Linux), and each operation
// (create and load, copy, pcreate and pload, pcopy), on this computer or
// over the peer link onto the secondary's disk. Every row ends with a
// destination that sgdisk -v or sfdisk --verify, fsck.fat, e2fsck, vgck
// (the group on one physical volume) and a file-by-file comparison pass
// (kept files byte for byte, long names included), or with a refusal
// before writing: exit code 1, the destination's bytes unchanged, a
// message that says why and what would work.
#include "ImagingRun.h"
#include "LvmTools.h"
#include "PeerScenario.h"
#include "SectorLoop.h"
#include "SfdiskDump.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1024 * 1024;

const char* const kEfiSystem = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const char* const kReserved = "E3C9E316-0B5C-4DB8-817D-F92DF00215AE";
const char* const kBasicData = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char* const kLinuxSwap = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";
const char* const kLinuxLvm = "E6D6D379-F507-44C2-A23C-238F2A3DF928";

enum class Op { Load, Copy, PartitionLoad, PartitionCopy };
enum class Verdict { Converted, Kept, Refused };
// The source's fourth partition: bytes typed LVM, or a physical volume of
// lvm2 in a primary partition or in a logical one (partition 5 in an
// extended partition 4).
enum class Lvm { Bytes, Primary, Logical };

struct Row {
    const char* name;
    bool gpt;           // the source's table (a GPT captured on UEFI)
    std::uint64_t from; // the source's sector size
    std::uint64_t to;   // the destination's
    bool uefi;          // the computer of the restore or copy
    bool noConvert;
    bool grub;     // GRUB 2's boot sector, its core image in sectors 1-100
    bool preserve; // files kept from the destination's first partition
    Op op;
    std::uint64_t mib; // the destination disk
    Verdict verdict;
    Lvm lvm = Lvm::Bytes;
    // Run by a primary holding the source onto the secondary's disk (disk
    // 100), the image on the secondary; the primary's firmware is the
    // source's, the secondary's the row's.
    bool peer = false;
    // The physical volume's partition typed Linux (83, 8300) rather than
    // LVM: lvm2 reads it by its label all the same.
    bool linuxTyped = false;
    // Every sector of the disk (-IR): the capture and the run copy the
    // source's sectors as they lie, its table with them.
    bool everySector = false;
    // The alignment switch of the run ("-ALIGN=CHS"), none when null.
    const char* align = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << row.name;
}

// A partition of the source: what fills it, its size and its type (sfdisk's
// for MBR, sgdisk's for GPT).
struct Part {
    const char* fill;
    std::uint64_t mib;
    const char* mbr;
    const char* gpt;
};

// FAT16 (of 32 MiB, a FAT16 on 4096-byte sectors too), ext4, swap and an
// LVM physical volume's bytes.
const std::vector<Part> kParts = {
    {"fat", 32, "e", "0700"}, {"ext4", 24, "83", "8300"}, {"swap", 4, "82", "8200"}, {"random", 4, "8e", "8E00"}};

const std::string kHello = "hello from the source\n";
const std::string kLongName = "a kept file of a long name.txt";

using TableRow = DumpRow;

class SchemeTable : public ImagingRun, public ::testing::WithParamInterface<Row> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool :
             {"sfdisk", "sgdisk", "mkfs.fat", "fsck.fat", "mcopy", "mkfs.ext4", "e2fsck", "debugfs", "mkswap"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        const Row& row = GetParam();
        if ((row.from != kSector || row.to != kSector) && !loopAvailable())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        if (row.lvm != Lvm::Bytes && (!LvmTest::haveLvmTools() || !loopAvailable()))
            GTEST_SKIP() << "lvm2, losetup or partx missing, or not root";
        if (row.peer && !makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
        for (const char* folder : {"fw", "A/fw", "B/fw"})
            fs::create_directories(path(folder));
    }

    std::string lvm(const std::string& command, const std::string& device, int* code = nullptr) const
    {
        return LvmTest::lvm(folder_.path(), command, {device}, code, true);
    }

    // Group vgscheme on a physical volume of sectors of b bytes filling the
    // partition image: volume data (2 MiB) holds random bytes.
    void makeGroup(const fs::path& part, std::uint64_t b)
    {
        const SectorLoop loop(part, b);
        const std::string& pv = loop.device();
        ASSERT_FALSE(pv.empty());
        int code = 0;
        for (const std::string& command :
             {"pvcreate -q " + pv, "vgcreate -q -s 1M vgscheme " + pv,
              std::string("lvcreate -q --driverloaded n -an -Zn -L 2M -n data vgscheme")}) {
            const std::string out = lvm(command, pv, &code);
            ASSERT_EQ(code, 0) << command << ": " << out;
        }
        const std::uint64_t start = LvmTest::volumeStarts(folder_.path(), pv, 0, "vgscheme", 2048)["data"];
        ASSERT_NE(start, 0u);
        writeFile(path("lv.bin"), randomBytes(2 * kMib, 41));
        copySectors(path("lv.bin"), 0, part, start, 2 * kMib / kSector);
    }

    // The group found whole on the destination's partition at, its volume
    // with the source's bytes.
    void expectGroup(const TableRow& at)
    {
        const fs::path part = partitionBytes(at, "pv.img");
        const SectorLoop loop(part, GetParam().to);
        const std::string& pv = loop.device();
        ASSERT_FALSE(pv.empty());
        int code = 0;
        const std::string checked = lvm("vgck vgscheme", pv, &code);
        EXPECT_EQ(code, 0) << checked;
        const std::uint64_t start = LvmTest::volumeStarts(folder_.path(), pv, 0, "vgscheme", 2048)["data"];
        ASSERT_NE(start, 0u) << lvm("lvs -a vgscheme", pv);
        const fs::path volume = path("lv.out");
        copySectors(part, start, volume, 0, 2 * kMib / kSector);
        EXPECT_EQ(readFile(volume), readFile(path("lv.bin"))) << "the logical volume's bytes differ";
    }

    // lvm2 over every partition of the destination finds the group on one
    // physical volume only: none copied a second time as it stood.
    void expectOnePhysicalVolume(std::size_t partitions)
    {
        const LvmTest::LoopDisk disk(path("destination.img"), GetParam().to, static_cast<int>(partitions));
        ASSERT_TRUE(disk.attached());
        std::vector<std::string> devices;
        for (std::size_t i = 1; i <= partitions; ++i)
            if (fs::exists(disk.partition(static_cast<int>(i))))
                devices.push_back(disk.partition(static_cast<int>(i)));
        const std::string found =
            LvmTest::lvm(folder_.path(), "pvs --noheadings -o pv_name,vg_name", devices, nullptr, true);
        std::istringstream lines(found);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line);)
            count += line.find("vgscheme") != std::string::npos ? 1 : 0;
        EXPECT_EQ(count, 1u) << found;
    }

    // Each primary entry of the destination's MBR but the extended and the
    // physical volumes' holds the CHS addresses the gate planned for its
    // partition.
    void expectPlannedChs(const std::string& log)
    {
        copySectors(path("destination.img"), 0, path("mbr.bin"), 0, 1);
        const std::string mbr = readFile(path("mbr.bin"));
        auto chs = [&](std::size_t at) {
            const auto byte = [&](std::size_t i) {
                return static_cast<unsigned>(static_cast<unsigned char>(mbr[at + i]));
            };
            return std::to_string(((byte(1) & 0xC0) << 2) | byte(2)) + "/" + std::to_string(byte(0)) + "/" +
                   std::to_string(byte(1) & 0x3F);
        };
        for (std::size_t slot = 0; slot < 4; ++slot) {
            const std::size_t entry = 446 + 16 * slot;
            const unsigned type = static_cast<unsigned char>(mbr[entry + 4]);
            if (type == 0 || type == 0x05 || type == 0x0F || type == 0x85 || type == 0x8E)
                continue;
            std::uint32_t start = 0;
            for (int i = 3; i >= 0; --i)
                start = start << 8 | static_cast<unsigned char>(mbr[entry + 8 + static_cast<std::size_t>(i)]);
            const std::size_t at = log.find(": sector " + std::to_string(start) + ", ");
            ASSERT_NE(at, std::string::npos) << "slot " << slot + 1 << " at " << start << " was not planned\n" << log;
            const std::size_t name = log.rfind("Planned partition ", at);
            ASSERT_NE(name, std::string::npos);
            const std::string planned =
                log.substr(name, at - name) + ": CHS " + chs(entry + 1) + " to " + chs(entry + 5);
            EXPECT_NE(log.find(planned), std::string::npos) << planned << "\n" << log;
        }
    }

    bool loopAvailable()
    {
        return toolAvailable("losetup") && !SectorLoop(folder_.makeImage("probe.img", kMib), 4096).device().empty();
    }

    // A table tool on a disk image of that sector size (through a loop
    // device unless 512).
    std::string tableTool(std::vector<std::string> command, const fs::path& disk, std::uint64_t sector,
                          const std::string& input = {}) const
    {
        return tableToolOn(std::move(command), disk, sector, input);
    }

    std::vector<TableRow> table(const fs::path& disk, std::uint64_t sector) const
    {
        return dumpRows(tableTool({"sfdisk", "-d"}, disk, sector));
    }

    std::string label(const fs::path& disk, std::uint64_t sector) const
    {
        return dumpLabel(tableTool({"sfdisk", "-d"}, disk, sector));
    }

    // source.img: the partitions one after another from 1 MiB, in its
    // sectors, filled (the last one in an extended partition where the row
    // asks); GRUB 2's boot sector and 100 sectors of core image behind it
    // where the row asks.
    void makeSource(const Row& row)
    {
        const std::uint64_t b = row.from;
        const fs::path source = folder_.makeImage("source.img", 80 * kMib);
        std::uint64_t start = kMib / b;
        std::string script = "label: " + std::string(row.gpt ? "gpt" : "dos") + "\n";
        std::vector<std::uint64_t> starts;
        for (const Part& part : kParts) {
            if (row.lvm == Lvm::Logical && &part == &kParts.back()) {
                script += "start=" + std::to_string(start) + ", size=" + std::to_string((part.mib + 1) * kMib / b) +
                          ", type=5\n";
                start += kMib / b;
            }
            const bool linuxType = row.linuxTyped && &part == &kParts.back();
            const char* type = linuxType ? (row.gpt ? "8300" : "83") : row.gpt ? part.gpt : part.mbr;
            script += "start=" + std::to_string(start) + ", size=" + std::to_string(part.mib * kMib / b) +
                      ", type=" + gptTypeOf(type, row.gpt) + "\n";
            starts.push_back(start);
            start += part.mib * kMib / b;
        }
        const std::string made = tableTool({"sfdisk", "-q"}, source, b, script);
        ASSERT_EQ(table(source, b).size(), kParts.size() + (row.lvm == Lvm::Logical ? 1 : 0)) << made << script;
        for (std::size_t i = 0; i < kParts.size(); ++i) {
            const fs::path part = folder_.makeImage("part.img", kParts[i].mib * kMib);
            const std::string fill = kParts[i].fill;
            if (fill == "fat") {
                ASSERT_TRUE(shellOk(fat16(b) + " -n SOURCEFAT " + quoted(part)));
                writeFile(path("hello.txt"), kHello);
                ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("hello.txt")) + " ::hello.txt"));
            } else if (fill == "ext4") {
                fs::create_directories(path("tree"));
                writeFile(path("tree/e.txt"), "ext\n");
                ASSERT_TRUE(shellOk("mkfs.ext4 -q -F -b 4096 -d " + quoted(path("tree")) + " " + quoted(part)));
            } else if (fill == "swap") {
                ASSERT_TRUE(shellOk("mkswap -L tovraswap " + quoted(part)));
            } else if (row.lvm != Lvm::Bytes) {
                ASSERT_NO_FATAL_FAILURE(makeGroup(part, b));
            } else {
                writeFile(part, randomBytes(kParts[i].mib * kMib, static_cast<unsigned>(i + 3)));
            }
            copySectors(part, 0, source, starts[i] * b / kSector, kParts[i].mib * kMib / kSector);
            fs::remove(part);
        }
        if (row.grub) {
            const fs::path boot = "/usr/lib/grub/i386-pc/boot.img";
            if (!fs::exists(boot))
                GTEST_SKIP() << "grub-pc-bin is not installed";
            // The boot code only: the table behind it stays.
            ASSERT_TRUE(shellOk("dd if=" + quoted(boot) + " of=" + quoted(source) +
                                " bs=440 count=1 conv=notrunc status=none"));
            writeFile(path("core.bin"), randomBytes(100 * kSector, 99));
            copySectors(path("core.bin"), 0, source, 1, 100);
        }
    }

    // A FAT16 of sectors of b bytes (of one sector a cluster where they
    // are large: mkfs.fat would take too few clusters for FAT16).
    static std::string fat16(std::uint64_t b)
    {
        return "mkfs.fat -F 16 -S " + std::to_string(b) + (b == kSector ? "" : " -s 1");
    }

    static std::string gptTypeOf(const std::string& code, bool gpt)
    {
        if (!gpt)
            return code;
        if (code == "0700")
            return kBasicData;
        if (code == "8300")
            return "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
        if (code == "8200")
            return kLinuxSwap;
        return kLinuxLvm;
    }

    // machine.txt: the source and destination as disks 1 and 2 on a UEFI
    // computer (the firmware folder) or a BIOS one.
    void machine(const Row& row, bool uefi)
    {
        auto sector = [](std::uint64_t b) { return b == kSector ? std::string() : " sector=" + std::to_string(b); };
        folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"" + sector(GetParam().from) +
                                         "\ndisk 1 \"" + path("destination.img").string() + "\"" + sector(row.to) +
                                         "\nvolume C: dir=\"" + folder_.path().string() + "\"\n" +
                                         (uefi ? "firmware \"" + path("fw").string() + "\"\n" : std::string()));
    }

    // destination.img: blank, or (for -PRESERVE and the partition
    // operations) the source's table in its own sectors with a FAT16 in its
    // first partition holding the files to keep.
    void makeDestination(const Row& row)
    {
        const fs::path destination = folder_.makeImage("destination.img", row.mib * kMib);
        const bool partitioned = row.preserve || row.op == Op::PartitionLoad || row.op == Op::PartitionCopy;
        if (!partitioned)
            return;
        const std::uint64_t b = row.to;
        const std::uint64_t first = kMib / b;
        const std::uint64_t sectors = 40 * kMib / b;
        const std::string script = "label: dos\nstart=" + std::to_string(first) + ", size=" + std::to_string(sectors) +
                                   ", type=e\nstart=" + std::to_string(first + sectors) +
                                   ", size=" + std::to_string(24 * kMib / b) + ", type=83\n";
        tableTool({"sfdisk", "-q"}, destination, b, script);
        const fs::path part = folder_.makeImage("kept.img", 40 * kMib);
        ASSERT_TRUE(shellOk(fat16(b) + " -n KEPT " + quoted(part)));
        writeFile(path("keep.bin"), randomBytes(700 * 1024, 17));
        writeFile(path(kLongName), "kept under its long name\n");
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("keep.bin")) + " " +
                            quoted(path(kLongName)) + " ::"));
        copySectors(part, 0, destination, first * b / kSector, 40 * kMib / kSector);
        fs::remove(part);
    }

    // The partition at row of the destination copied out (in bytes).
    fs::path partitionBytes(const TableRow& at, const std::string& name)
    {
        const std::uint64_t scale = GetParam().to / kSector;
        const fs::path part = path(name);
        copySectors(path("destination.img"), at.start * scale, part, 0, at.sectors * scale);
        return part;
    }

    void expectFat(const TableRow& at, bool kept)
    {
        const fs::path part = partitionBytes(at, "fat.img");
        std::string out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(part), &out)) << out;
        auto file = [&](const std::string& name) {
            const fs::path copied = path("out.bin");
            fs::remove(copied);
            EXPECT_TRUE(shellOk(
                "mcopy -n -i " + quoted(part) + " " + quoted(fs::path("::" + name)) + " " + quoted(copied), &out))
                << name << ": " << out;
            return fs::exists(copied) ? readFile(copied) : std::string();
        };
        EXPECT_EQ(file("hello.txt"), kHello);
        if (kept) {
            EXPECT_EQ(file("keep.bin"), readFile(path("keep.bin")));
            EXPECT_EQ(file(kLongName), readFile(path(kLongName)));
        }
    }

    void expectExt(const TableRow& at)
    {
        const fs::path part = partitionBytes(at, "ext.img");
        std::string out;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part), &out)) << out;
        EXPECT_TRUE(shellOk("debugfs -R 'cat /e.txt' " + quoted(part) + " 2>/dev/null | grep -qx ext", &out));
    }

    void expectValid(const std::string& wanted)
    {
        const std::uint64_t b = GetParam().to;
        ASSERT_EQ(label(path("destination.img"), b), wanted) << tableTool({"sfdisk", "-d"}, path("destination.img"), b);
        if (wanted == "gpt") {
            const std::string verified = tableTool({"sgdisk", "-v"}, path("destination.img"), b);
            EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
        } else {
            const std::string verified = tableTool({"sfdisk", "--verify"}, path("destination.img"), b);
            EXPECT_NE(verified.find("No errors detected"), std::string::npos) << verified;
        }
    }

    // The primary's description (A/m.txt: the source, its firmware the
    // source's) and the secondary's (B/m.txt: the destination, the row's).
    void peerMachines(const Row& row)
    {
        auto sector = [](std::uint64_t b) { return b == kSector ? std::string() : " sector=" + std::to_string(b); };
        auto firmware = [&](bool uefi, const char* end) {
            return uefi ? "firmware \"" + path(std::string(end) + "/fw").string() + "\"\n" : std::string();
        };
        folder_.write("A/m.txt", "disk 0 \"" + path("source.img").string() + "\"" + sector(row.from) +
                                     "\nvolume C: dir=\"" + path("A").string() + "\"\n" + firmware(row.gpt, "A"));
        folder_.write("B/m.txt", "disk 0 \"" + path("destination.img").string() + "\"" + sector(row.to) +
                                     "\nvolume C: dir=\"" + path("B").string() + "\"\n" + firmware(row.uefi, "B"));
    }

    // The row's steps over the link: the primary's exit code and both
    // ends' output; a skip when the namespace's network cannot be set up.
    ProgramResult runOverPeer(const Row& row, const std::vector<std::string>& more,
                              const std::vector<std::string>& capture)
    {
        peerMachines(row);
        auto words = [](std::vector<std::string> switches, const std::vector<std::string>& after) {
            switches.insert(switches.begin(), "-sure");
            switches.insert(switches.end(), after.begin(), after.end());
            std::string line;
            for (const std::string& word : switches)
                line += " '" + word + "'";
            return line;
        };
        std::string steps;
        switch (row.op) {
        case Op::Load:
            steps = "step capture" + words({"-clone,mode=create,src=1,dst=C:\\s.tov"}, capture) + "\nstep run" +
                    words({"-clone,mode=load,src=C:\\s.tov,dst=100"}, more);
            break;
        case Op::Copy:
            steps = "step run" + words({"-clone,mode=copy,src=1,dst=100"}, more);
            break;
        case Op::PartitionLoad:
            steps = "step capture" + words({"-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"}, {}) + "\nstep run" +
                    words({"-clone,mode=pload,src=C:\\p.tov:1,dst=100:1"}, more);
            break;
        case Op::PartitionCopy:
            steps = "step run" + words({"-clone,mode=pcopy,src=1:1,dst=100:1"}, more);
            break;
        }
        folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + steps + "\n");
        const ProgramResult driven = runPeerDriver(path("driver.sh"), folder_.path());
        if (driven.exitCode == 90) {
            skipReason_ = "the namespace's network cannot be set up: " + driven.output;
            return {};
        }
        auto read = [&](const std::string& name) { return folder_.exists(name) ? folder_.read(name) : ""; };
        auto rc = [&](const std::string& name) { return read(name).empty() ? -1 : std::atoi(read(name).c_str()); };
        if (row.op == Op::Load || row.op == Op::PartitionLoad) {
            EXPECT_EQ(rc("capture.master.rc"), 0) << read("capture.master.out") << read("capture.slave.out");
            EXPECT_TRUE(folder_.exists(row.op == Op::Load ? "B/s.tov" : "B/p.tov")) << "the image is the secondary's";
        }
        // The secondary served every request it was sent.
        if (row.verdict != Verdict::Refused) {
            EXPECT_EQ(rc("run.slave.rc"), 0) << read("run.slave.out");
        }
        for (const char* end : {"run.master.out", "run.slave.out"})
            EXPECT_EQ(read(end).find("Sanitizer"), std::string::npos) << read(end);
        return {rc("run.master.rc"), read("run.master.out") + read("run.slave.out")};
    }

    ProgramResult run(const Row& row)
    {
        // The destination is disk 2 here, disk 100 over the link.
        const std::string disk = row.peer ? "100" : "2";
        std::vector<std::string> more;
        std::vector<std::string> capture;
        if (row.everySector) {
            more.push_back("-IR");
            capture.push_back("-IR");
        }
        if (row.noConvert)
            more.push_back("-NOCONVERT");
        if (row.align != nullptr)
            more.push_back(row.align);
        if (row.preserve)
            more.insert(more.end(),
                        {"-PRESERVE=" + disk + ":1:\\keep.bin," + disk + ":1:\\" + kLongName, "-PRESERVEDEST=1"});
        if (row.peer)
            return runOverPeer(row, more, capture);
        // The debug log (tovralog.txt) holds the plan the gate made.
        more.push_back("-*7");
        auto with = [&](std::vector<std::string> switches) {
            switches.insert(switches.begin(), "-sure");
            switches.insert(switches.end(), more.begin(), more.end());
            return switches;
        };
        // The image is taken on the firmware the source was made for.
        if (row.op == Op::Load || row.op == Op::PartitionLoad) {
            machine(row, row.gpt);
            std::vector<std::string> switches = {"-sure", row.op == Op::Load
                                                              ? "-clone,mode=create,src=1,dst=C:\\s.tov"
                                                              : "-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"};
            switches.insert(switches.end(), capture.begin(), capture.end());
            const ProgramResult captured = program(switches);
            EXPECT_EQ(captured.exitCode, 0) << captured.output;
        }
        machine(row, row.uefi);
        switch (row.op) {
        case Op::Load:
            return program(with({"-clone,mode=load,src=C:\\s.tov,dst=2"}));
        case Op::Copy:
            return program(with({"-clone,mode=copy,src=1,dst=2"}));
        case Op::PartitionLoad:
            return program(with({"-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"}));
        case Op::PartitionCopy:
            break;
        }
        return program(with({"-clone,mode=pcopy,src=1:1,dst=2:1"}));
    }

    std::string skipReason_;
};

TEST_P(SchemeTable, EndsProvedOrRefusedBeforeWriting)
{
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeSource(row));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(makeDestination(row));
    const std::string before = contentDigest(path("destination.img"));
    const ProgramResult result = run(row);
    if (!skipReason_.empty())
        GTEST_SKIP() << skipReason_;

    if (row.verdict == Verdict::Refused) {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        if (row.everySector) {
            const std::string sizes =
                "from " + std::to_string(row.from) + "-byte to " + std::to_string(row.to) + "-byte sectors";
            EXPECT_NE(result.output.find(sizes), std::string::npos) << result.output;
        } else {
            EXPECT_NE(result.output.find("conversion to GPT"), std::string::npos) << result.output;
            EXPECT_NE(result.output.find("-NOCONVERT keeps"), std::string::npos) << result.output;
        }
        EXPECT_EQ(contentDigest(path("destination.img")), before);
        return;
    }
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // The copy wrote the layout the gate planned, and planned nothing again.
    const std::string log = folder_.exists("tovralog.txt") ? folder_.read("tovralog.txt") : "";
    if (!row.peer) {
        EXPECT_NE(log.find("Destination gate passed"), std::string::npos) << log;
        EXPECT_EQ(log.find("No layout was planned at the gate"), std::string::npos) << log;
    }
    if (row.everySector) {
        // The source's sectors, every one of them, at the start of the disk.
        const fs::path copied = path("copied.img");
        copySectors(path("destination.img"), 0, copied, 0, fs::file_size(path("source.img")) / kSector);
        EXPECT_EQ(contentDigest(copied), contentDigest(path("source.img"))) << "not the source's sectors";
        fs::remove(copied);
    }
    const std::uint64_t b = row.to;
    const std::vector<TableRow> rows = table(path("destination.img"), b);
    SCOPED_TRACE("source:\n" + tableTool({"sfdisk", "-d"}, path("source.img"), row.from) + "destination:\n" +
                 tableTool({"sfdisk", "-d"}, path("destination.img"), b));
    if (row.op == Op::PartitionLoad || row.op == Op::PartitionCopy) {
        // A partition operation keeps the destination's table.
        ASSERT_NO_FATAL_FAILURE(expectValid("dos"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].type, "e");
        expectFat(rows[0], false);
        return;
    }
    const bool gptAfter = row.verdict == Verdict::Converted ? !row.gpt : row.gpt;
    ASSERT_NO_FATAL_FAILURE(expectValid(gptAfter ? "gpt" : "dos"));
    std::size_t first = 0;
    if (row.verdict == Verdict::Converted && gptAfter) {
        // The EFI system and reserved partitions first, aligned as the
        // others, then the source's, each typed by its role.
        // An extended partition has no place in GPT: its logical one
        // becomes an entry of its own.
        ASSERT_EQ(rows.size(), kParts.size() + 2);
        EXPECT_EQ(rows[0].type, kEfiSystem);
        if (row.align == nullptr) {
            EXPECT_EQ(rows[0].start * b, kMib);
        }
        EXPECT_EQ(rows[0].sectors * b, 100 * kMib);
        EXPECT_EQ(rows[1].type, kReserved);
        EXPECT_EQ(rows[1].sectors * b, 128 * kMib);
        EXPECT_EQ(rows[2].type, kBasicData);
        EXPECT_EQ(rows[3].type, kBasicData);
        EXPECT_EQ(rows[4].type, kLinuxSwap);
        EXPECT_EQ(rows[5].type, kLinuxLvm);
        first = 2;
        // The gate planned the conversion's partitions and the source's
        // where the table has them.
        if (!row.peer) {
            auto planned = [&](const std::string& what) -> long long {
                const std::size_t at = log.find("Planned " + what + ": sector ");
                return at == std::string::npos ? -1 : std::stoll(log.substr(log.find("sector ", at) + 7));
            };
            EXPECT_EQ(planned("EFI system partition"), static_cast<long long>(rows[0].start)) << log;
            EXPECT_EQ(planned("reserved partition"), static_cast<long long>(rows[1].start)) << log;
            EXPECT_EQ(planned("partition 1"), static_cast<long long>(rows[2].start)) << log;
        }
    } else if (row.verdict == Verdict::Converted) {
        ASSERT_EQ(rows.size(), kParts.size());
        EXPECT_EQ(rows[2].type, "82");
        EXPECT_EQ(rows[3].type, "8e");
    } else if (row.lvm == Lvm::Logical) {
        ASSERT_EQ(rows.size(), kParts.size() + 1);
        EXPECT_EQ(rows[3].type, "5");
        EXPECT_EQ(rows[4].type, "8e");
    } else {
        ASSERT_EQ(rows.size(), kParts.size());
    }
    for (std::size_t i = first; i < rows.size() && row.align == nullptr; ++i)
        EXPECT_EQ(rows[i].start % (kMib / b), 0u) << "partition " << i + 1 << " is not aligned";
    expectFat(rows[first], row.preserve);
    expectExt(rows[first + 1]);
    if (row.lvm != Lvm::Bytes) {
        EXPECT_EQ(rows.back().type, gptAfter ? kLinuxLvm : "8e") << "the physical volume's partition";
        expectGroup(rows.back());
        expectOnePhysicalVolume(rows.size());
        // Its partition is the physical volume the gate planned, where the
        // conversion's partitions moved it.
        if (!row.peer && !row.everySector) {
            const std::string planned = "Planned physical volume: sector " + std::to_string(rows.back().start) + ", " +
                                        std::to_string(rows.back().sectors) + " sectors";
            EXPECT_NE(log.find(planned), std::string::npos) << planned << "\n" << log;
        }
    }
    if (!row.peer && !gptAfter && !row.everySector)
        expectPlannedChs(log);
    // The boot track went back where it keeps its place: with the table of
    // the source, and between disks of one sector size.
    if (row.grub && !gptAfter && row.from == row.to) {
        const fs::path core = path("core.out");
        copySectors(path("destination.img"), 1, core, 0, 100);
        EXPECT_TRUE(readFile(core) == readFile(path("core.bin"))) << "the boot track differs";
    }
}

constexpr std::uint64_t k512 = 512;
constexpr std::uint64_t k4096 = 4096;

// Large enough for the source and the 228 MiB the conversion adds.
constexpr std::uint64_t kRoomy = 400;

INSTANTIATE_TEST_SUITE_P(
    Rows, SchemeTable,
    ::testing::Values(
        Row{"MbrLoadOnUefi", false, k512, k512, true, false, false, false, Op::Load, kRoomy, Verdict::Converted},
        Row{"MbrCopyOnUefi", false, k512, k512, true, false, false, false, Op::Copy, kRoomy, Verdict::Converted},
        Row{"MbrLoadOnBios", false, k512, k512, false, false, true, false, Op::Load, kRoomy, Verdict::Kept},
        Row{"GrubMbrCopyOnBios", false, k512, k512, false, false, true, false, Op::Copy, kRoomy, Verdict::Kept},
        Row{"MbrLoadOnUefiNoConvert", false, k512, k512, true, true, true, false, Op::Load, kRoomy, Verdict::Kept},
        Row{"GrubMbrLoadOnUefi", false, k512, k512, true, false, true, false, Op::Load, kRoomy, Verdict::Converted},
        Row{"GrubMbrCopyOnUefi", false, k512, k512, true, false, true, false, Op::Copy, kRoomy, Verdict::Converted},
        Row{"Grub4096MbrLoadOnUefi", false, k4096, k4096, true, false, true, false, Op::Load, kRoomy,
            Verdict::Converted},
        Row{"Grub4096MbrLoadOnBios", false, k4096, k4096, false, false, true, false, Op::Load, kRoomy, Verdict::Kept},
        Row{"Grub4096MbrCopyOnUefi", false, k4096, k4096, true, false, true, false, Op::Copy, kRoomy,
            Verdict::Converted},
        Row{"Mbr512To4096LoadOnUefi", false, k512, k4096, true, false, true, false, Op::Load, kRoomy,
            Verdict::Converted},
        Row{"Mbr4096To512CopyOnUefi", false, k4096, k512, true, false, false, false, Op::Copy, kRoomy,
            Verdict::Converted},
        Row{"PreservedMbrLoadOnUefi", false, k512, k512, true, false, true, true, Op::Load, kRoomy, Verdict::Converted},
        Row{"Preserved4096MbrLoadOnUefi", false, k4096, k4096, true, false, false, true, Op::Load, kRoomy,
            Verdict::Converted},
        Row{"PreservedMbrLoadOnUefiNoConvert", false, k512, k512, true, true, false, true, Op::Load, kRoomy,
            Verdict::Kept},
        Row{"PreservedMbr512To4096LoadOnBios", false, k512, k4096, false, false, false, true, Op::Load, 80,
            Verdict::Kept},
        Row{"SmallMbrLoadOnUefi", false, k512, k512, true, false, true, false, Op::Load, 200, Verdict::Refused},
        Row{"SmallMbrCopyOnUefi", false, k512, k512, true, false, false, false, Op::Copy, 200, Verdict::Refused},
        Row{"Small4096MbrLoadOnUefi", false, k4096, k4096, true, false, false, false, Op::Load, 200, Verdict::Refused},
        Row{"SmallPreservedMbrLoadOnUefi", false, k512, k512, true, false, false, true, Op::Load, 200,
            Verdict::Refused},
        Row{"SmallMbrLoadOnUefiNoConvert", false, k512, k512, true, true, false, false, Op::Load, 200, Verdict::Kept},
        Row{"GptLoadOnBios", true, k512, k512, false, false, false, false, Op::Load, kRoomy, Verdict::Converted},
        Row{"GptLoadOnBiosNoConvert", true, k512, k512, false, true, false, false, Op::Load, kRoomy, Verdict::Kept},
        Row{"GptLoadOnUefi", true, k512, k512, true, false, false, false, Op::Load, kRoomy, Verdict::Kept},
        Row{"Gpt4096LoadOnBios", true, k4096, k4096, false, false, false, false, Op::Load, kRoomy, Verdict::Converted},
        Row{"PartitionLoadOnUefi", false, k512, k512, true, false, true, false, Op::PartitionLoad, 80, Verdict::Kept},
        Row{"PartitionCopyOnUefi", false, k512, k512, true, false, false, false, Op::PartitionCopy, 80, Verdict::Kept},
        Row{"Partition4096LoadOnUefi", false, k4096, k4096, true, false, false, false, Op::PartitionLoad, 80,
            Verdict::Kept},
        Row{"LvmMbrLoadOnUefi", false, k512, k512, true, false, true, false, Op::Load, kRoomy, Verdict::Converted,
            Lvm::Primary},
        Row{"LvmLogicalMbrLoadOnUefi", false, k512, k512, true, false, true, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Logical},
        Row{"LvmLogicalMbrCopyOnBios", false, k512, k512, false, false, true, false, Op::Copy, kRoomy, Verdict::Kept,
            Lvm::Logical},
        Row{"LvmLogicalMbrLoadOnUefiNoConvert", false, k512, k512, true, true, false, true, Op::Load, kRoomy,
            Verdict::Kept, Lvm::Logical},
        Row{"LvmLogical4096MbrCopyOnUefi", false, k4096, k4096, true, false, false, false, Op::Copy, kRoomy,
            Verdict::Converted, Lvm::Logical},
        Row{"LvmLogicalMbr512To4096LoadOnUefi", false, k512, k4096, true, false, false, true, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Logical},
        Row{"LvmLogicalLinuxMbrCopyOnBios", false, k512, k512, false, false, false, false, Op::Copy, kRoomy,
            Verdict::Kept, Lvm::Logical, false, true},
        Row{"LvmLogicalLinuxMbrLoadOnBios", false, k512, k512, false, false, false, false, Op::Load, kRoomy,
            Verdict::Kept, Lvm::Logical, false, true},
        Row{"LvmLogicalLinuxMbrLoadOnUefi", false, k512, k512, true, false, false, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Logical, false, true},
        Row{"LvmLinuxMbrCopyOnBios", false, k512, k512, false, false, false, false, Op::Copy, kRoomy, Verdict::Kept,
            Lvm::Primary, false, true},
        Row{"LvmLinuxMbrLoadOnBios", false, k512, k512, false, false, false, false, Op::Load, kRoomy, Verdict::Kept,
            Lvm::Primary, false, true},
        Row{"LvmGptLoadOnBios", true, k512, k512, false, false, false, false, Op::Load, kRoomy, Verdict::Converted,
            Lvm::Primary},
        Row{"Lvm4096GptLoadOnBios", true, k4096, k4096, false, false, false, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Primary},
        Row{"PeerMbrLoadOnUefi", false, k512, k512, true, false, false, false, Op::Load, kRoomy, Verdict::Converted,
            Lvm::Bytes, true},
        Row{"PeerGrubMbrCopyOnUefi", false, k512, k512, true, false, true, false, Op::Copy, kRoomy, Verdict::Converted,
            Lvm::Bytes, true},
        Row{"PeerGrubMbrLoadOnBios", false, k512, k512, false, false, true, false, Op::Load, kRoomy, Verdict::Kept,
            Lvm::Bytes, true},
        Row{"PeerGrubMbrCopyOnUefiNoConvert", false, k512, k512, true, true, true, false, Op::Copy, kRoomy,
            Verdict::Kept, Lvm::Bytes, true},
        Row{"PeerGrub4096MbrLoadOnUefi", false, k4096, k4096, true, false, true, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Bytes, true},
        Row{"PeerMbr512To4096CopyOnUefi", false, k512, k4096, true, false, false, false, Op::Copy, kRoomy,
            Verdict::Converted, Lvm::Bytes, true},
        Row{"PeerGrub4096MbrCopyOnBios", false, k4096, k4096, false, false, true, false, Op::Copy, kRoomy,
            Verdict::Kept, Lvm::Bytes, true},
        Row{"PeerGptLoadOnBios", true, k512, k512, false, false, false, false, Op::Load, kRoomy, Verdict::Converted,
            Lvm::Bytes, true},
        Row{"PeerGptCopyOnBios", true, k512, k512, false, false, false, false, Op::Copy, kRoomy, Verdict::Converted,
            Lvm::Bytes, true},
        Row{"PeerGptCopyOnBiosNoConvert", true, k512, k512, false, true, false, false, Op::Copy, kRoomy, Verdict::Kept,
            Lvm::Bytes, true},
        Row{"PeerGpt4096LoadOnBios", true, k4096, k4096, false, false, false, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Bytes, true},
        Row{"PeerGpt4096LoadOnUefi", true, k4096, k4096, true, false, false, false, Op::Load, kRoomy, Verdict::Kept,
            Lvm::Bytes, true},
        Row{"PeerPreservedMbrLoadOnUefi", false, k512, k512, true, false, true, true, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Bytes, true},
        Row{"PeerSmallMbrCopyOnUefi", false, k512, k512, true, false, false, false, Op::Copy, 200, Verdict::Refused,
            Lvm::Bytes, true},
        Row{"PeerSmall4096MbrLoadOnUefi", false, k4096, k4096, true, false, true, false, Op::Load, 200,
            Verdict::Refused, Lvm::Bytes, true},
        Row{"PeerLvmLogicalMbrCopyOnUefi", false, k512, k512, true, false, true, false, Op::Copy, kRoomy,
            Verdict::Converted, Lvm::Logical, true},
        Row{"PeerPartitionLoadOnUefi", false, k512, k512, true, false, true, false, Op::PartitionLoad, 80,
            Verdict::Kept, Lvm::Bytes, true},
        Row{"PeerPartitionCopyOnUefi", false, k4096, k4096, true, false, false, false, Op::PartitionCopy, 80,
            Verdict::Kept, Lvm::Bytes, true},
        // The -IR column: no conversion, the source's table and sectors as
        // they lie (a GPT onto a disk of its size: its backup stays where the
        // source's end was); refused where the sector sizes differ.
        Row{"SectorsMbrCopyOnUefi", false, k512, k512, true, false, true, false, Op::Copy, kRoomy, Verdict::Kept,
            Lvm::Bytes, false, false, true},
        Row{"SectorsMbrLoadOnUefi", false, k512, k512, true, false, true, false, Op::Load, kRoomy, Verdict::Kept,
            Lvm::Bytes, false, false, true},
        Row{"Sectors4096MbrLoadOnUefi", false, k4096, k4096, true, false, false, false, Op::Load, kRoomy, Verdict::Kept,
            Lvm::Logical, false, false, true},
        Row{"SectorsGptCopyOnBios", true, k512, k512, false, false, false, false, Op::Copy, 80, Verdict::Kept,
            Lvm::Bytes, false, false, true},
        Row{"Sectors512To4096MbrCopyOnUefi", false, k512, k4096, true, false, false, false, Op::Copy, kRoomy,
            Verdict::Refused, Lvm::Bytes, false, false, true},
        Row{"Sectors4096To512MbrLoadOnUefi", false, k4096, k512, true, false, false, false, Op::Load, kRoomy,
            Verdict::Refused, Lvm::Bytes, false, false, true},
        Row{"PeerSectors4096MbrCopyOnUefi", false, k4096, k4096, true, false, true, false, Op::Copy, kRoomy,
            Verdict::Kept, Lvm::Bytes, true, false, true},
        Row{"PeerSectorsGptLoadOnBios", true, k512, k512, false, false, false, false, Op::Load, 80, Verdict::Kept,
            Lvm::Bytes, true, false, true},
        // Cylinder alignment: logical partitions and their extended boot
        // records on cylinders, a physical volume in a logical partition
        // kept, or moved up behind the conversion's partitions.
        Row{"ChsLvmLogicalMbrCopyOnBios", false, k512, k512, false, false, false, false, Op::Copy, kRoomy,
            Verdict::Kept, Lvm::Logical, false, false, false, "-ALIGN=CHS"},
        Row{"ChsLvmLogicalMbrLoadOnUefi", false, k512, k512, true, false, false, false, Op::Load, kRoomy,
            Verdict::Converted, Lvm::Logical, false, false, false, "-ALIGN=CHS"},
        Row{"ChsLvmMbrCopyOnUefi", false, k512, k512, true, false, false, false, Op::Copy, kRoomy, Verdict::Converted,
            Lvm::Primary, false, false, false, "-ALIGN=CHS"},
        Row{"ChsLvmLogical4096MbrLoadOnBios", false, k4096, k4096, false, false, false, false, Op::Load, kRoomy,
            Verdict::Kept, Lvm::Logical, false, false, false, "-ALIGN=CHS"}),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Small FAT volumes between 512- and 4096-byte sectors.
//
// A FAT32 of 64 MiB copied or restored by partition onto 4096-byte sectors
// becomes FAT16 (too few clusters for FAT32 there), and its partition, typed
// FAT32 before, is typed FAT16 to match, as a disk restore types it.
class SmallFat32OnLargeSectors : public ImagingRun {};

TEST_F(SmallFat32OnLargeSectors, APartitionCopyOrRestoreTypesTheFat16ItMakes)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "losetup"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path part = folder_.makeImage("fat32.img", 64 * kMib);
    ASSERT_TRUE(shellOk("mkfs.fat -F 32 -n SMALL32 " + quoted(part)));
    writeFile(path("hello.txt"), kHello);
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("hello.txt")) + " ::hello.txt"));
    makeOnePartitionDisk("source.img", 80 * kMib, part, 2048, "c");
    folder_.makeImage("destination.img", 80 * kMib);
    folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"\ndisk 1 \"" +
                                     path("destination.img").string() + "\" sector=4096\nvolume C: dir=\"" +
                                     folder_.path().string() + "\"\n");
    const ProgramResult captured = program({"-sure", "-clone,mode=pcreate,src=1:1,dst=C:\\p.tov"});
    ASSERT_EQ(captured.exitCode, 0) << captured.output;
    for (const char* clone : {"-clone,mode=pcopy,src=1:1,dst=2:1", "-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"}) {
        SCOPED_TRACE(clone);
        const fs::path destination = folder_.makeImage("destination.img", 80 * kMib);
        {
            const SectorLoop loop(destination, 4096);
            if (loop.device().empty())
                GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
            ASSERT_EQ(runTool({"sfdisk", "-q", loop.device()}, "label: dos\nstart=256, size=16384, type=c\n").exitCode,
                      0);
        }
        const ProgramResult result = program({"-sure", clone});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const SectorLoop loop(destination, 4096);
        const std::vector<DumpRow> rows = dumpRows(runTool({"sfdisk", "-d", loop.device()}).output);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].type, "6");
        const fs::path restored = path("restored.img");
        copySectors(destination, 256 * 8, restored, 0, 16384 * 8);
        std::string out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(restored), &out)) << out;
        EXPECT_NE(runTool({"file", "-s", restored.string()}).output.find("FAT (16 bit)"), std::string::npos);
        EXPECT_TRUE(shellOk("mcopy -n -i " + quoted(restored) + " ::hello.txt " + quoted(path("out.txt"))));
        EXPECT_EQ(readFile(path("out.txt")), kHello);
        fs::remove(path("out.txt"));
    }
}

// Files kept from a FAT12 of 4096-byte sectors across a disk restore of a
// FAT12 image of 512-byte sectors: the restored volume's used sectors are
// counted in the destination's sectors, so the room it leaves is found.
TEST_F(SmallFat32OnLargeSectors, KeptFilesOfAFat12OfLargeSectorsSurviveADiskRestore)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "fsck.fat", "mcopy", "losetup"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path part = folder_.makeImage("fat12.img", 16 * kMib);
    ASSERT_TRUE(shellOk("mkfs.fat -F 12 -n SOURCE12 " + quoted(part)));
    writeFile(path("data.bin"), randomBytes(4000000, 5));
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("data.bin")) + " ::data.bin"));
    makeOnePartitionDisk("source.img", 32 * kMib, part, 2048, "1");
    const fs::path destination = folder_.makeImage("destination.img", 26 * kMib);
    {
        const SectorLoop loop(destination, 4096);
        if (loop.device().empty())
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
        ASSERT_EQ(runTool({"sfdisk", "-q", loop.device()}, "label: dos\nstart=256, size=6392, type=1\n").exitCode, 0);
    }
    const fs::path kept = folder_.makeImage("kept.img", 24 * kMib);
    ASSERT_TRUE(shellOk("mkfs.fat -F 12 -S 4096 -n KEPT " + quoted(kept)));
    writeFile(path("keep.bin"), randomBytes(700 * 1024, 6));
    writeFile(path(kLongName), "kept under its long name\n");
    ASSERT_TRUE(
        shellOk("mcopy -i " + quoted(kept) + " " + quoted(path("keep.bin")) + " " + quoted(path(kLongName)) + " ::"));
    copySectors(kept, 0, destination, 256 * 8, 24 * kMib / kSector);
    folder_.write("machine.txt", "disk 0 \"" + path("source.img").string() + "\"\ndisk 1 \"" + destination.string() +
                                     "\" sector=4096\nvolume C: dir=\"" + folder_.path().string() + "\"\n");
    const ProgramResult captured = program({"-sure", "-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(captured.exitCode, 0) << captured.output;
    const ProgramResult result =
        program({"-sure", "-clone,mode=load,src=C:\\s.tov,dst=2", "-PRESERVE=2:1:\\keep.bin,2:1:\\" + kLongName});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const SectorLoop loop(destination, 4096);
    const std::vector<DumpRow> rows = dumpRows(runTool({"sfdisk", "-d", loop.device()}).output);
    ASSERT_EQ(rows.size(), 1u);
    const fs::path restored = path("restored.img");
    copySectors(destination, rows[0].start * 8, restored, 0, rows[0].sectors * 8);
    std::string out;
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(restored), &out)) << out;
    for (const std::string& name : {std::string("data.bin"), std::string("keep.bin"), kLongName}) {
        const fs::path copied = path("out.bin");
        fs::remove(copied);
        EXPECT_TRUE(
            shellOk("mcopy -n -i " + quoted(restored) + " " + quoted(fs::path("::" + name)) + " " + quoted(copied)))
            << name;
        EXPECT_EQ(fs::exists(copied) ? readFile(copied) : std::string(), readFile(path(name))) << name;
    }
}

} // namespace
} // namespace Tovra::Testing
