/*
 * Builds the description of the machine the program sees and maps Windows path and device names
 * onto host paths. A Machine comes from a description text, read line by line by Parser, or from
 * the host's own sysfs and device folders. Machine::current() creates it on first use and shares
 * it behind a mutex, while install() and reset() replace or drop it for later callers. The add
 * methods keep drive numbers, volume letters and volume GUIDs unique, which lets the lookups stop
 * at the first match. resolve() handles device names and falls back to hostPathFor() for ordinary
 * paths.
 */
#include "Platform/Machine.h"
#include "Platform/OpticalDisc.h"

#include "Platform/HostFiles.h"
#include "Platform/UsbDevices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace Tovra::Platform {

namespace {

// The value is a path that Machine::current() passes to load(); unset or empty selects host()
// instead.
constexpr const char* kEnvironmentVariable = "TOVRA_MACHINE";
// A description is a few lines; anything this large is not one.
constexpr off_t kMaxDescriptionSize = 1 << 20;

// Changes ASCII letters alone and ignores the process locale, so keywords and device names compare
// the same everywhere and the bytes of UTF-8 characters beyond ASCII pass through untouched.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

std::string lowerText(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = lowerAscii(c);
    return result;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    // The length test comes first because the loop below indexes text up to the prefix's length.
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

// Decimal digits only, or "0x" and hex digits when hex is allowed.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t max, bool allowHex = false)
{
    unsigned base = 10;
    // A bare "0x" does not count as hex: it stays decimal and is refused at the 'x'.
    if (allowHex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (isDigit(c))
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f')
            digit = static_cast<unsigned>(lowerAscii(c) - 'a' + 10);
        else
            return std::nullopt;
        // Tests before multiplying, so value never exceeds max or wraps. With max 65535, "65536"
        // reaches value 6553 and digit 6: (65535 - 6) / 10 is 6552, so it is refused, while a last
        // digit 5 gives 6553 and passes. max must be at least the largest digit, or the
        // subtraction would wrap.
        if (value > (max - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// A stable GUID for a volume described without one.
GUID derivedGuid(const Volume& volume)
{
    // Xors in each byte and then multiplies; the multiplication wraps modulo 2^64, which is well
    // defined for unsigned types, so the result does not depend on the platform.
    auto fnv = [](std::uint64_t hash, std::string_view text) {
        for (unsigned char c : text) {
            hash ^= c;
            hash *= 0x100000001B3ull;
        }
        return hash;
    };
    // The GUID depends on letter, directory and device together, so changing one of them changes
    // the name under which the volume is found. The '|' keeps neighbouring fields from running
    // together, and a volume without a letter contributes a zero byte.
    const std::string key = std::string(1, volume.letter) + '|' + volume.directory + '|' + volume.device;
    const std::uint64_t high = fnv(0xCBF29CE484222325ull, key);
    // The second half starts from the first half's hash, so the two 64-bit values differ although
    // they cover the same key.
    const std::uint64_t low = fnv(high ^ 0x9E3779B97F4A7C15ull, key);
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(high >> 32);
    guid.Data2 = static_cast<WORD>(high >> 16);
    // Keeps twelve hash bits and puts 4 in the top four, as in a version 4 GUID; the top two bits
    // of Data4[0] are set to binary 10 below for the same reason.
    guid.Data3 = static_cast<WORD>((high & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = static_cast<BYTE>(low >> (56 - 8 * i));
    guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3F) | 0x80);
    return guid;
}

bool sameGuid(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3
           && std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

// Digit runs compare by value, letter runs as text.
bool naturalLess(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            std::string_view runA = a.substr(i, endA - i);
            std::string_view runB = b.substr(j, endB - j);
            // Leading zeros are dropped so that the length comparison below is a comparison of
            // values; one digit stays, so "000" becomes "0" and not an empty run.
            while (runA.size() > 1 && runA[0] == '0')
                runA.remove_prefix(1);
            while (runB.size() > 1 && runB[0] == '0')
                runB.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, so "nvme0n2" sorts before
            // "nvme0n10". Comparing text instead of converting it means that no run is too long.
            if (runA.size() != runB.size())
                return runA.size() < runB.size();
            if (runA != runB)
                return runA < runB;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    // One text is used up here, and the one with nothing left sorts first: "sr" comes before
    // "sr0". If both are used up, neither is less.
    return a.size() - i < b.size() - j;
}

// Disks named by letters count in a base 26 without zero: "sdz" comes before
// "sdaa". The suffix's length goes in front of it so that name order is that order.
std::string deviceSortKey(const std::string& name)
{
    for (std::string_view prefix : {"sd", "vd", "hd", "xvd"}) {
        // The rest of the name must be letters throughout, so "sda1" keeps its name as its key.
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
            && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](char c) { return c >= 'a' && c <= 'z'; })) {
            // The length is stored as one character: "sdz" becomes "sd", 1, "z" and "sdaa" becomes
            // "sd", 2, "aa", so the length decides before the letters do.
            return std::string(prefix) + static_cast<char>(name.size() - prefix.size()) + name.substr(prefix.size());
        }
    }
    return name;
}

bool deviceNameLess(const std::string& a, const std::string& b)
{
    const std::string keyA = deviceSortKey(a);
    const std::string keyB = deviceSortKey(b);
    if (naturalLess(keyA, keyB))
        return true;
    if (naturalLess(keyB, keyA))
        return false;
    // Names that differ only in leading zeros, such as "a1" and "a01", are equal to naturalLess()
    // in both directions; plain text order then settles them, so sorting gives one fixed result.
    return a < b;
}

std::string readSmallFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buffer[64];
    // One read of at most 64 bytes is enough for a short sysfs attribute. A file that is missing,
    // empty or unreadable gives an empty text, which callers compare like any other value.
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (count <= 0)
        return {};
    std::string text(buffer, static_cast<std::size_t>(count));
    // Attributes end in a newline, so "5\n" has to become "5" before host() can compare it.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Joins path components onto a directory, resolving "." and ".." without
// climbing above the directory.
std::string joinBelow(const std::string& directory, std::string_view rest)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        std::string_view part = rest.substr(start, end - start);
        // ".." removes the last part kept so far and does nothing when none is left. Below
        // "/srv/c", "\a\..\..\b" gives "/srv/c/b". The work is done on the text alone, without
        // looking at the file system.
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        // Steps over the separator. At the end of the text this makes start larger than
        // rest.size(), which ends the loop; empty parts from doubled separators were skipped
        // above.
        start = end + 1;
    }
    std::string result = directory;
    for (std::string_view part : parts) {
        // Adds a slash only where one is missing, so the directory "/" with part "etc" gives
        // "/etc" and not "//etc".
        if (result.empty() || result.back() != '/')
            result += '/';
        result += part;
    }
    return result;
}

// "\\?\" and "\\.\" (with either separator).
bool hasDevicePrefix(std::string_view path)
{
    return path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) && (path[2] == '?' || path[2] == '.')
           && isSeparator(path[3]);
}

std::optional<DWORD> deviceNumber(std::string_view name, std::string_view prefix)
{
    // Everything after the prefix must be decimal digits: "CdRom0" gives 0, while "CdRom" and
    // "CdRom0x" give nothing, so resolve() can go on to try other forms.
    if (!startsWithNoCase(name, prefix))
        return std::nullopt;
    auto number = parseNumber(name.substr(prefix.size()), 0xFFFFFFFFu);
    if (!number)
        return std::nullopt;
    return static_cast<DWORD>(*number);
}

std::optional<std::string> findNumbered(const std::vector<NumberedDevice>& devices, DWORD number)
{
    for (const NumberedDevice& device : devices) {
        if (device.number == number)
            return device.hostPath;
    }
    return std::nullopt;
}

bool addNumbered(std::vector<NumberedDevice>& devices, DWORD number, std::string hostPath, DWORD sectorSize = 0)
{
    // A number already in use is refused and the list stays as it was; the parser turns the false
    // into an error that names the drive number.
    if (findNumbered(devices, number))
        return false;
    NumberedDevice device;
    device.number = number;
    device.hostPath = std::move(hostPath);
    device.sectorSize = sectorSize;
    devices.push_back(std::move(device));
    return true;
}

// One line of a description, split into fields.
struct Field {
    // The content with quotes removed and escapes resolved; it may be empty when the line holds
    // "".
    std::string text;
    // An index into text, not into the line. For dir="a=b" the text is dir=a=b and equals is 3; a
    // fully quoted "dir=x" has no key and keeps npos.
    std::size_t equals = std::string::npos;    // first '=' outside quotes
};

// Reads one description into one Machine. An error throws from wherever it is found, so a caller
// gets either a complete machine or none.
class Parser {
public:
    Parser(std::string sourceName, std::string baseDirectory)
        : source_(std::move(sourceName)), base_(std::move(baseDirectory))
    {
    }

    // Call once per Parser: the machine is moved out at the end, and the line count and the
    // keywords seen would carry over into a second text.
    Machine run(std::string_view text)
    {
        // Editors may put a UTF-8 byte order mark in front; left in place it would become part of
        // the first keyword.
        if (text.substr(0, 3) == "\xEF\xBB\xBF")
            text.remove_prefix(3);
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Counted before parsing, so that errors carry the line's own number starting at 1;
            // blank and comment lines count too.
            ++line_;
            parseLine(line);
            start = end + 1;
        }
        return std::move(machine_);
    }

private:
    [[noreturn]] void fail(const std::string& reason) const
    {
        throw MachineDescriptionError(source_, line_, reason);
    }

    std::vector<Field> split(std::string_view line) const
    {
        std::vector<Field> fields;
        std::size_t i = 0;
        while (true) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            // '#' starts a comment only where a field would begin, so "disk#1" is an ordinary
            // field that contains the character.
            if (i >= line.size() || line[i] == '#')
                break;
            Field field;
            bool quoted = false;
            for (; i < line.size(); ++i) {
                const char c = line[i];
                // Host calls take zero-terminated strings and would stop at a NUL, so a path
                // containing one would name a different file than the description shows.
                if (c == '\0')
                    fail("the line holds a NUL character");
                if (quoted) {
                    if (c == '"') {
                        // Inside quotes a backslash escapes only a quote or another backslash;
                        // before anything else it is kept, so "a\b" still holds one backslash.
                        // Outside quotes it has no special meaning.
                        quoted = false;
                    } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                        field.text += line[++i];
                    } else {
                        field.text += c;
                    }
                } else if (c == ' ' || c == '\t') {
                    break;
                } else if (c == '"') {
                    quoted = true;
                } else {
                    // Only the first '=' separates key and value, so a value may contain further
                    // ones. The position is taken before the character is appended, which makes it
                    // the length of the key.
                    if (c == '=' && field.equals == std::string::npos)
                        field.equals = field.text.size();
                    field.text += c;
                }
            }
            if (quoted)
                fail("a quoted text is not closed");
            fields.push_back(std::move(field));
        }
        return fields;
    }

    void expectCount(const std::vector<Field>& fields, std::size_t count, const char* usage) const
    {
        // fields must not be empty, because the message quotes fields[0]; parseLine() returns
        // early for lines without fields. The keyword itself is included in count.
        if (fields.size() != count)
            fail(std::string("'") + fields[0].text + "' expects " + usage);
    }

    void once(const std::string& keyword)
    {
        // emplace() leaves an existing entry alone, so the message can name the line where the
        // keyword first stood.
        auto [it, added] = seen_.emplace(keyword, line_);
        if (!added)
            fail("'" + keyword + "' is already given on line " + std::to_string(it->second));
    }

    std::string hostPath(const std::string& path, const char* what) const
    {
        if (path.empty())
            fail(std::string("the ") + what + " path is empty");
        // An absolute path, or any path when there is no base directory, stays as written; others
        // are relative to the base. For a loaded file the base is its own folder, so the result
        // does not depend on the working directory.
        if (path[0] == '/' || base_.empty())
            return path;
        return base_.back() == '/' ? base_ + path : base_ + '/' + path;
    }

    // A block device or a regular file (a disk image).
    std::string devicePath(const std::string& path, const char* what) const
    {
        std::string full = hostPath(path, what);
        struct stat info{};
        // stat() follows symbolic links, so a link to a block device or image is accepted.
        // Checking here lets a wrong path be reported with its line instead of when the drive is
        // first used.
        if (::stat(full.c_str(), &info) != 0)
            fail(std::string("the ") + what + " '" + full + "' cannot be used: " + std::strerror(errno));
        if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode))
            fail(std::string("the ") + what + " '" + full + "' is neither a block device nor a file");
        return full;
    }

    std::string directoryPath(const std::string& path, const char* what) const
    {
        std::string full = hostPath(path, what);
        struct stat info{};
        if (::stat(full.c_str(), &info) != 0)
            fail(std::string("the ") + what + " '" + full + "' cannot be used: " + std::strerror(errno));
        if (!S_ISDIR(info.st_mode))
            fail(std::string("the ") + what + " '" + full + "' is not a directory");
        return full;
    }

    DWORD deviceIndex(const Field& field) const
    {
        // The limit is one below the largest DWORD, so 0xFFFFFFFF itself is refused as a drive
        // number.
        auto number = parseNumber(field.text, 0xFFFFFFFEu);
        if (!number)
            fail("'" + field.text + "' is not a drive number");
        return static_cast<DWORD>(*number);
    }

    // Shared by the drive kinds that take just a number and a path; the member pointer selects the
    // list to add to. Each kind has its own numbering, so floppy 0 and tape 0 can exist together.
    void numbered(const std::vector<Field>& fields, bool (Machine::*add)(DWORD, std::string), const char* what)
    {
        expectCount(fields, 3, "a drive number and a path");
        const DWORD number = deviceIndex(fields[1]);
        if (!(machine_.*add)(number, devicePath(fields[2].text, what)))
            fail("drive number " + std::to_string(number) + " is already given");
    }

    // cdrom <n> <path> [medium=cd-r|dvd+rw] [blocks=<n>] [discs=<path>[,<path>...]]
    void cdrom(const std::vector<Field>& fields)
    {
        if (fields.size() < 3)
            fail("'cdrom' expects a drive number and a path, then optionally medium=cd-r|dvd+rw, blocks=<n> "
                 "and discs=<paths>");
        const DWORD number = deviceIndex(fields[1]);
        // These stay in effect when the line gives no medium= or blocks=; a repeated medium or
        // blocks overrides the earlier one, while a repeated discs= adds to the list.
        OpticalMedium medium = OpticalMedium::Finished;
        std::int64_t blocks = -1;
        std::vector<std::string> discs;
        for (std::size_t i = 3; i < fields.size(); ++i) {
            const Field& field = fields[i];
            if (field.equals == std::string::npos)
                fail("'cdrom' expects a drive number and a path, then optionally medium=cd-r|dvd+rw, blocks=<n> "
                     "and discs=<paths>");
            const std::string key = lowerText(field.text.substr(0, field.equals));
            // Paths keep their case, so discs= uses this text while the medium is matched against
            // the lowered copy.
            const std::string text = field.text.substr(field.equals + 1);
            const std::string value = lowerText(text);
            if (key == "medium" && value == "cd-r")
                medium = OpticalMedium::CdR;
            else if (key == "medium" && value == "dvd+rw")
                medium = OpticalMedium::DvdPlusRw;
            else if (key == "medium")
                fail("'" + text + "' is not a medium (cd-r or dvd+rw)");
            else if (key == "blocks") {
                char* end = nullptr;
                const long long n = std::strtoll(text.c_str(), &end, 10);
                // strtoll() must have consumed the whole text. On overflow it returns the limits
                // of long long, which the range test refuses as well.
                if (text.empty() || *end != '\0' || n < 1 || n > 0x7FFFFFFF)
                    fail("'" + text + "' is not a number of blocks");
                blocks = n;
            } else if (key == "discs") {
                // "a.iso,b.iso" has commas found at 5 and then, as the end, at 11, giving two
                // paths. The <= lets an empty text or a trailing comma produce an empty path,
                // which devicePath() reports as an error.
                for (std::size_t at = 0; at <= text.size();) {
                    const std::size_t comma = std::min(text.find(',', at), text.size());
                    discs.push_back(devicePath(text.substr(at, comma - at), "optical disc"));
                    at = comma + 1;
                }
            } else {
                fail("unknown cdrom setting '" + field.text.substr(0, field.equals) + "' (medium, blocks, discs)");
            }
        }
        if (!machine_.addOpticalDrive(number, devicePath(fields[2].text, "optical drive"), medium, blocks,
                                      std::move(discs)))
            fail("drive number " + std::to_string(number) + " is already given");
    }

    // disk <n> <path> [sector=<bytes>]
    void disk(const std::vector<Field>& fields)
    {
        if (fields.size() != 3 && (fields.size() != 4 || fields[3].equals == std::string::npos))
            fail("'disk' expects a drive number and a path, then optionally sector=<bytes>");
        const DWORD number = deviceIndex(fields[1]);
        // Zero means that the line names no sector size, the same value addNumbered() uses by
        // default.
        DWORD sectorSize = 0;
        if (fields.size() == 4) {
            const Field& field = fields[3];
            if (lowerText(field.text.substr(0, field.equals)) != "sector")
                fail("unknown disk setting '" + field.text.substr(0, field.equals) + "' (sector)");
            auto bytes = parseNumber(field.text.substr(field.equals + 1), 65536);
            // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000
            // & 999 is 992. The lower bound also keeps out 0, which would pass that test.
            if (!bytes || *bytes < 512 || (*bytes & (*bytes - 1)) != 0)
                fail("'" + field.text.substr(field.equals + 1) +
                     "' is not a sector size (a power of two from 512 to 65536)");
            sectorSize = static_cast<DWORD>(*bytes);
        }
        if (!machine_.addPhysicalDrive(number, devicePath(fields[2].text, "disk"), sectorSize))
            fail("drive number " + std::to_string(number) + " is already given");
    }

    void volume(const std::vector<Field>& fields)
    {
        if (fields.size() < 2)
            fail("'volume' expects a drive letter or '-', then dir=, device= or guid=");
        Volume volume;
        const std::string& letter = fields[1].text;
        // The colon is required and either case is accepted, so "c:" stores 'C'. With "-" the
        // letter keeps its empty default and the volume can be reached by GUID alone.
        if (letter.size() == 2 && isAsciiLetter(letter[0]) && letter[1] == ':')
            volume.letter = upperAscii(letter[0]);
        else if (letter != "-")
            fail("'" + letter + "' is not a drive letter (such as C:) or '-'");

        bool haveGuid = false;
        std::map<std::string, bool> given;
        for (std::size_t i = 2; i < fields.size(); ++i) {
            const Field& field = fields[i];
            if (field.equals == std::string::npos)
                fail("'" + field.text + "' is not of the form key=value");
            const std::string key = lowerText(field.text.substr(0, field.equals));
            const std::string value = field.text.substr(field.equals + 1);
            // Keys were lowered before this, so "Dir=" and "dir=" count as the same setting.
            if (!given.emplace(key, true).second)
                fail("'" + key + "' is given twice");
            if (key == "dir") {
                volume.directory = directoryPath(value, "volume directory");
            } else if (key == "device") {
                volume.device = devicePath(value, "volume device");
            } else if (key == "guid") {
                auto guid = guidFromText(value);
                if (!guid)
                    fail("'" + value + "' is not a GUID");
                volume.guid = *guid;
                haveGuid = true;
            } else {
                fail("unknown volume setting '" + key + "' (dir, device or guid)");
            }
        }
        if (volume.directory.empty() && volume.device.empty())
            fail("the volume has neither dir= nor device=");
        // Has to wait until all settings are read, since the GUID is computed from the directory
        // and device. It therefore does not matter in which order dir= and device= stand.
        if (!haveGuid)
            volume.guid = derivedGuid(volume);
        // Checked before addVolume(), whose false does not tell a taken letter from a taken GUID.
        // After this test the letter is known to be free, so a refusal below can only mean the
        // GUID.
        if (volume.letter && machine_.volumeForLetter(volume.letter))
            fail(std::string("drive letter ") + volume.letter + ": is already given");
        if (!machine_.addVolume(std::move(volume)))
            fail("the volume GUID is already given");
    }

    WORD wordValue(const Field& field, bool allowHex, const char* what) const
    {
        // The 0xFFFF limit makes the narrowing cast below lossless.
        auto value = parseNumber(field.text, 0xFFFF, allowHex);
        if (!value)
            fail("'" + field.text + "' is not a " + what);
        return static_cast<WORD>(*value);
    }

    void windowsVersion(const std::vector<Field>& fields)
    {
        expectCount(fields, 2, "major.minor.build, such as 10.0.19045");
        const std::string& text = fields[1].text;
        std::vector<std::string_view> parts;
        std::size_t start = 0;
        while (true) {
            std::size_t dot = text.find('.', start);
            // "10.0.19045" has dots at 2 and 4 and splits into "10", "0" and "19045". For the last
            // part the length is npos, which substr() takes as the rest of the text.
            parts.push_back(std::string_view(text).substr(start, dot == std::string::npos ? dot : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        // Entries stay empty when there are not exactly three parts, so a wrong count and a part
        // that is not a number end in the same error.
        std::optional<std::uint64_t> numbers[3];
        if (parts.size() == 3) {
            for (int i = 0; i < 3; ++i)
                numbers[i] = parseNumber(parts[static_cast<std::size_t>(i)], 0xFFFFFFFFu);
        }
        if (!numbers[0] || !numbers[1] || !numbers[2])
            fail("'" + text + "' is not a version of the form major.minor.build");
        profile_.majorVersion = static_cast<DWORD>(*numbers[0]);
        profile_.minorVersion = static_cast<DWORD>(*numbers[1]);
        profile_.buildNumber = static_cast<DWORD>(*numbers[2]);
    }

    void servicePack(const std::vector<Field>& fields)
    {
        if (fields.size() < 2 || fields.size() > 3)
            fail("'servicepack' expects major[.minor] and optionally its text");
        const std::string& number = fields[1].text;
        const std::size_t dot = number.find('.');
        // Without a dot the length is npos and the whole text is the major number, with minor left
        // at 0: "3" gives 3 and 0, "1.2" gives 1 and 2.
        auto major = parseNumber(std::string_view(number).substr(0, dot), 0xFFFF);
        std::optional<std::uint64_t> minor = 0;
        if (dot != std::string::npos)
            minor = parseNumber(std::string_view(number).substr(dot + 1), 0xFFFF);
        if (!major || !minor)
            fail("'" + number + "' is not a service pack number of the form major[.minor]");
        profile_.servicePackMajor = static_cast<WORD>(*major);
        profile_.servicePackMinor = static_cast<WORD>(*minor);
        // Without a text of its own, major 1 yields "Service Pack 1" and major 0 an empty text.
        if (fields.size() == 3)
            profile_.servicePack = fields[2].text;
        else
            profile_.servicePack = *major ? "Service Pack " + std::to_string(*major) : std::string();
        // The version record holds at most 127 characters.
        if (profile_.servicePack.size() > 127)
            fail("the service pack text is longer than 127 characters");
    }

    // Maps a word, in any case, to its value. The accepted words are listed once by the caller and
    // serve both the comparison and the error messages.
    template <typename T>
    T choice(const std::vector<Field>& fields, std::initializer_list<std::pair<const char*, T>> choices)
    {
        std::string names;
        for (const auto& [name, value] : choices)
            names += names.empty() ? name : std::string(", ") + name;
        expectCount(fields, 2, names.c_str());
        const std::string value = lowerText(fields[1].text);
        for (const auto& [name, result] : choices) {
            if (value == name)
                return result;
        }
        // fail() does not return, so no value is needed after the loop.
        fail("'" + fields[1].text + "' is not one of " + names);
    }

    void parseLine(std::string_view line)
    {
        // Keywords are lowered for the comparison, but error messages quote fields[0] as written.
        // Those that set a single property go through once(); the drive and volume keywords may
        // repeat.
        std::vector<Field> fields = split(line);
        if (fields.empty())
            return;
        const std::string keyword = lowerText(fields[0].text);
        if (keyword == "disk") {
            disk(fields);
        } else if (keyword == "floppy") {
            numbered(fields, &Machine::addFloppyDrive, "floppy drive");
        } else if (keyword == "cdrom") {
            cdrom(fields);
        } else if (keyword == "tape") {
            numbered(fields, &Machine::addTapeDrive, "tape drive");
        } else if (keyword == "volume") {
            volume(fields);
        } else if (keyword == "usb") {
            once(keyword);
            expectCount(fields, 2, "the folder of the USB devices");
            machine_.setUsbDevices(directoryPath(fields[1].text, "USB device folder"));
        } else if (keyword == "pci") {
            once(keyword);
            expectCount(fields, 2, "the folder of the PCI devices");
            machine_.setPciDevices(directoryPath(fields[1].text, "PCI device folder"));
        } else if (keyword == "pipes") {
            once(keyword);
            expectCount(fields, 2, "the folder of the named pipes");
            machine_.setNamedPipes(directoryPath(fields[1].text, "named pipe folder"));
        } else if (keyword == "firmware") {
            once(keyword);
            expectCount(fields, 2, "the folder of the firmware variables");
            machine_.setFirmwareVariables(directoryPath(fields[1].text, "firmware variable folder"));
        } else if (keyword == "windows") {
            once(keyword);
            windowsVersion(fields);
        } else if (keyword == "servicepack") {
            once(keyword);
            servicePack(fields);
        } else if (keyword == "product") {
            once(keyword);
            profile_.productType = choice<BYTE>(fields, {{"workstation", 1}, {"domaincontroller", 2}, {"server", 3}});
        } else if (keyword == "suite") {
            once(keyword);
            expectCount(fields, 2, "a suite mask, such as 0x100");
            profile_.suiteMask = wordValue(fields[1], true, "suite mask of at most 0xFFFF");
        } else if (keyword == "platform") {
            once(keyword);
            profile_.platformId = choice<DWORD>(fields, {{"nt", 2}, {"win9x", 1}, {"win32s", 0}});
        } else if (keyword == "pe") {
            once(keyword);
            profile_.windowsPE = choice<bool>(fields, {{"yes", true}, {"no", false}});
        } else {
            fail("unknown keyword '" + fields[0].text + "'");
        }
        // The profile collects the settings of several lines, so it is copied into the machine
        // after each line that was accepted. A text without such lines leaves the machine's own
        // default in place.
        machine_.setWindows(profile_);
    }

    std::string source_;
    std::string base_;
    // Number of the line being parsed; fail() puts it into the exception.
    unsigned line_ = 0;
    // Keywords that may appear once, with the line on which each was found.
    std::map<std::string, unsigned> seen_;
    WindowsProfile profile_;
    Machine machine_;
};

// The shared machine and the mutex that guards the pointer. The Machine is const once stored here,
// so users read it without holding the lock.
struct Installed {
    std::mutex mutex;
    std::shared_ptr<const Machine> machine;
};

Installed& installed()
{
    // A function-local static is built on first call, so code that runs during static
    // initialisation can use it too.
    static Installed instance;
    return instance;
}

}

MachineDescriptionError::MachineDescriptionError(std::string file, unsigned line, std::string reason)
    : std::runtime_error(file + (line ? ":" + std::to_string(line) : std::string()) + ": " + reason),
      file_(std::move(file)), line_(line), reason_(std::move(reason))
{
}

std::shared_ptr<const Machine> Machine::current()
{
    Installed& state = installed();
    // The lock is held while the machine is built, so threads that arrive together wait and then
    // share one result. If load() throws, nothing is stored, the exception reaches the caller and
    // the next call tries again.
    std::lock_guard lock(state.mutex);
    if (!state.machine) {
        const char* path = std::getenv(kEnvironmentVariable);
        state.machine = std::make_shared<const Machine>(path && *path ? load(path) : host());
    }
    return state.machine;
}

void Machine::install(Machine machine)
{
    // Built before the lock is taken, so other threads wait only for the exchange. Whoever still
    // holds the pointer from an earlier current() keeps the former machine alive and unchanged.
    auto replacement = std::make_shared<const Machine>(std::move(machine));
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    state.machine = std::move(replacement);
    // Done under the lock, so current() cannot hand out the new machine until this call has
    // finished.
    detail::forgetOpticalDiscs();
}

void Machine::reset()
{
    Installed& state = installed();
    std::lock_guard lock(state.mutex);
    // The next current() reads the environment variable again and builds a new machine.
    state.machine.reset();
    detail::forgetOpticalDiscs();
}

Machine Machine::load(const std::string& path)
{
    // Non-blocking so that a FIFO is refused instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw MachineDescriptionError(path, 0, std::string("cannot open the machine description: ") + std::strerror(errno));
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxDescriptionSize) {
        // A failed fstat() leaves the zeroed mode, which is not a regular file, so that case gets
        // the second message.
        const bool regular = S_ISREG(info.st_mode);
        ::close(fd);
        throw MachineDescriptionError(path, 0, regular ? "the machine description is too large"
                                                       : "the machine description is not a regular file");
    }
    std::string text;
    char buffer[8192];
    while (true) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // Saved first, because close() may change errno before the message is built.
            const int err = errno;
            ::close(fd);
            throw MachineDescriptionError(path, 0, std::string("cannot read the machine description: ") + std::strerror(err));
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        // The size is checked again while reading, since the file can grow after fstat(); this
        // keeps the text in memory bounded.
        if (text.size() > static_cast<std::size_t>(kMaxDescriptionSize)) {
            ::close(fd);
            throw MachineDescriptionError(path, 0, "the machine description is too large");
        }
    }
    ::close(fd);

    std::string base;
    const std::size_t slash = path.rfind('/');
    // "/etc/m.conf" gives "/etc", "/m.conf" gives "/", where the part before the slash would be
    // empty, and "m.conf" gives ".".
    if (slash == std::string::npos)
        base = ".";
    else
        base = slash == 0 ? "/" : path.substr(0, slash);
    Machine machine = parse(text, path, base);
    return machine;
}

Machine Machine::parse(std::string_view text, const std::string& sourceName, const std::string& baseDirectory)
{
    // The name is used for error messages and kept as the machine's source; only baseDirectory
    // affects how paths are found.
    Machine machine = Parser(sourceName, baseDirectory).run(text);
    machine.source_ = sourceName;
    return machine;
}

Machine Machine::host(const std::string& sysRoot, const std::string& devRoot)
{
    Machine machine;
    std::vector<std::string> names;
    const std::string blockRoot = sysRoot + "/block";
    // A missing block folder is not an error: the machine then simply has no drives.
    if (DIR* dir = ::opendir(blockRoot.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir() returns names in no particular order, and the numbers below follow this list, so
    // sorting keeps them the same between runs. With nvme0n1, sda and sr0, the first two become
    // disks 0 and 1 and sr0 becomes optical drive 0.
    std::sort(names.begin(), names.end(), deviceNameLess);

    // A digit must follow the prefix, so "ram0" matches "ram" while a longer word beginning with
    // the same letters does not.
    auto isKind = [](const std::string& name, std::string_view prefix) {
        return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
               && isDigit(name[prefix.size()]);
    };
    DWORD nextDisk = 0;
    DWORD nextOptical = 0;
    for (const std::string& name : names) {
        // Device-mapper nodes are volumes over other disks (LVM, crypt), not drives.
        if (isKind(name, "loop") || isKind(name, "ram") || isKind(name, "zram") || isKind(name, "fd")
            || name.compare(0, 3, "dm-") == 0)
            continue;
        std::string node = name;
        // sysfs cannot have a slash in an entry's name and writes '!' instead: "cciss!c0d0" is the
        // node "cciss/c0d0". The lookup below goes back to sysfs and therefore uses the unchanged
        // name.
        std::replace(node.begin(), node.end(), '!', '/');
        const std::string path = devRoot + "/" + node;
        // SCSI peripheral type 5 is a CD/DVD drive.
        if (isKind(name, "sr") || readSmallFile(blockRoot + "/" + name + "/device/type") == "5")
            machine.addOpticalDrive(nextOptical++, path);
        else
            machine.addPhysicalDrive(nextDisk++, path);
    }

    struct stat usb {};
    // Folders are recorded only when they exist; resolve() takes an empty folder to mean that the
    // machine has no such devices.
    if (::stat((sysRoot + "/bus/usb/devices").c_str(), &usb) == 0 && S_ISDIR(usb.st_mode))
        machine.setUsbDevices(sysRoot + "/bus/usb/devices");
    struct stat pci {};
    if (::stat((sysRoot + "/bus/pci/devices").c_str(), &pci) == 0 && S_ISDIR(pci.st_mode))
        machine.setPciDevices(sysRoot + "/bus/pci/devices");

    // The user's own runtime folder holds the named pipes.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat folder {};
        // A relative value is ignored, because it would change its meaning with the working
        // directory.
        if (runtime[0] == '/' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode))
            machine.setNamedPipes(runtime);
    }

    // The whole host tree appears as drive C. It is given no device, so "\\.\C:" does not resolve
    // here, while paths below "C:\" do.
    Volume root;
    root.letter = 'C';
    root.directory = "/";
    root.guid = derivedGuid(root);
    machine.addVolume(std::move(root));
    return machine;
}

bool Machine::addPhysicalDrive(DWORD number, std::string hostPath)
{
    return addNumbered(physicalDrives_, number, std::move(hostPath));
}

bool Machine::addPhysicalDrive(DWORD number, std::string hostPath, DWORD sectorSize)
{
    return addNumbered(physicalDrives_, number, std::move(hostPath), sectorSize);
}

bool Machine::addFloppyDrive(DWORD number, std::string hostPath)
{
    return addNumbered(floppyDrives_, number, std::move(hostPath));
}

bool Machine::removePhysicalDrive(DWORD number)
{
    // Numbers are unique, so at most one entry matches; returning right after erase() also avoids
    // using the invalidated iterator. The remaining drives keep their numbers.
    for (auto it = physicalDrives_.begin(); it != physicalDrives_.end(); ++it) {
        if (it->number == number) {
            physicalDrives_.erase(it);
            return true;
        }
    }
    return false;
}

// The pointer leads into the drive list, so do not keep it across a call that adds or removes
// physical drives.
const NumberedDevice* Machine::physicalDrive(DWORD number) const
{
    for (const NumberedDevice& device : physicalDrives_) {
        if (device.number == number)
            return &device;
    }
    return nullptr;
}

bool Machine::addOpticalDrive(DWORD number, std::string hostPath, OpticalMedium medium, std::int64_t discBlocks,
                              std::vector<std::string> moreDiscs)
{
    if (!addNumbered(opticalDrives_, number, std::move(hostPath)))
        return false;
    // back() is the drive just added, because addNumbered() appends on success and a refusal has
    // already returned.
    opticalDrives_.back().medium = medium;
    opticalDrives_.back().discBlocks = discBlocks;
    opticalDrives_.back().moreDiscs = std::move(moreDiscs);
    return true;
}

bool Machine::addTapeDrive(DWORD number, std::string hostPath)
{
    return addNumbered(tapeDrives_, number, std::move(hostPath));
}

bool Machine::addVolume(Volume volume)
{
    volume.letter = upperAscii(volume.letter);
    // A zero letter skips these tests, so several volumes may be without one. Letters are stored
    // in upper case, which is what volumeForLetter() compares against.
    if (volume.letter && (!isAsciiLetter(volume.letter) || volumeForLetter(volume.letter)))
        return false;
    if (volumeForGuid(volume.guid))
        return false;
    volumes_.push_back(std::move(volume));
    return true;
}

// Gives the volume with this GUID a new letter, or takes its letter away when letter is 0. Returns
// false and changes nothing for an invalid letter, an unknown GUID or a letter held by another
// volume.
bool Machine::setVolumeLetter(const GUID& guid, char letter)
{
    letter = upperAscii(letter);
    if (letter && !isAsciiLetter(letter))
        return false;
    Volume* target = nullptr;
    for (Volume& volume : volumes_) {
        // The target itself is never tested for the letter, so giving a volume the letter it
        // already has succeeds.
        if (std::memcmp(&volume.guid, &guid, sizeof guid) == 0)
            target = &volume;
        else if (letter && volume.letter == letter)
            return false;
    }
    if (target == nullptr)
        return false;
    // Assigned after the whole list was checked, since the volume that holds the letter may come
    // after the target.
    target->letter = letter;
    return true;
}

std::optional<std::string> Machine::physicalDrivePath(DWORD number) const
{
    return findNumbered(physicalDrives_, number);
}

std::optional<std::string> Machine::opticalDrivePath(DWORD number) const
{
    return findNumbered(opticalDrives_, number);
}

std::optional<std::string> Machine::tapeDrivePath(DWORD number) const
{
    return findNumbered(tapeDrives_, number);
}

std::optional<std::string> Machine::floppyDrivePath(DWORD number) const
{
    return findNumbered(floppyDrives_, number);
}

const Volume* Machine::volumeForLetter(char letter) const
{
    letter = upperAscii(letter);
    // Zero marks a volume without a letter; without this test, asking for it would return the
    // first such volume.
    if (!letter)
        return nullptr;
    for (const Volume& volume : volumes_) {
        if (volume.letter == letter)
            return &volume;
    }
    return nullptr;
}

const Volume* Machine::volumeForGuid(const GUID& guid) const
{
    for (const Volume& volume : volumes_) {
        if (sameGuid(volume.guid, guid))
            return &volume;
    }
    return nullptr;
}

std::optional<std::string> Machine::hostPathFor(std::string_view path) const
{
    // The result goes to host calls that end a name at the first NUL, so such a path would
    // silently lose its tail.
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (hasDevicePrefix(path)) {
        path.remove_prefix(4);
        // After a device prefix only a drive path counts as a file here: "\\?\C:\x" goes on as
        // "C:\x", while "\\.\CdRom0" is left to resolve().
        if (!(path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':'))
            return std::nullopt;
    } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        return std::nullopt;    // a network share
    }

    // Used for paths that start with a single separator, so "\temp" is looked up on C.
    char letter = 'C';
    if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == ':') {
        letter = path[0];
        path.remove_prefix(2);
    } else if (path.empty() || !isSeparator(path[0])) {
        // A relative path belongs to no volume: "dir\a.txt" becomes "dir/a.txt", with "." and ".."
        // left in place for the host to resolve.
        std::string relative(path);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return relative;
    }
    const Volume* volume = volumeForLetter(letter);
    // A volume may be described by its device alone; it then has no files to offer and gives
    // nothing.
    if (!volume || volume->directory.empty())
        return std::nullopt;
    return joinBelow(volume->directory, path);
}

std::optional<std::string> Machine::hostPathFor(std::u16string_view path) const
{
    // The converted text lives until the end of this statement, which covers the whole call that
    // views it.
    return hostPathFor(std::string_view(utf8FromWide(path)));
}

std::optional<ResolvedPath> Machine::resolve(std::string_view path) const
{
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without a device prefix the name can only be a file, so none of the device forms below is
    // tried.
    if (!hasDevicePrefix(path)) {
        auto host = hostPathFor(path);
        if (!host)
            return std::nullopt;
        return ResolvedPath{DeviceKind::File, *host};
    }

    const std::string_view name = path.substr(4);
    auto numbered = [](std::optional<std::string> hostPath, DeviceKind kind,
                       DWORD number) -> std::optional<ResolvedPath> {
        if (!hostPath)
            return std::nullopt;
        return ResolvedPath{kind, *hostPath, number};
    };
    // Each numbered form matches only when digits make up the whole rest of the name.
    // "PhysicalDrive1x" therefore passes all the tests and gets nothing from hostPathFor() at the
    // end, while a valid number without a drive returns at once.
    if (auto number = deviceNumber(name, "PhysicalDrive")) {
        const NumberedDevice* drive = physicalDrive(*number);
        if (!drive)
            return std::nullopt;
        // Goes through the drive entry and not physicalDrivePath(), because the sector size has to
        // be passed on as well.
        return ResolvedPath{DeviceKind::PhysicalDrive, drive->hostPath, drive->number, drive->sectorSize};
    }
    if (auto number = deviceNumber(name, "GLOBALROOT\\Device\\Floppy"))
        return numbered(floppyDrivePath(*number), DeviceKind::FloppyDrive, *number);
    if (auto number = deviceNumber(name, "CdRom"))
        return numbered(opticalDrivePath(*number), DeviceKind::OpticalDrive, *number);
    if (auto number = deviceNumber(name, "Tape"))
        return numbered(tapeDrivePath(*number), DeviceKind::TapeDrive, *number);

    if (startsWithNoCase(name, "pipe\\")) {
        // One plain name inside the folder.
        const std::string_view pipe = name.substr(5);
        // Refusing separators, "." and ".." keeps the result directly inside the pipe folder,
        // since the name is appended without joinBelow().
        if (namedPipes_.empty() || pipe.empty() || pipe == "." || pipe == ".."
            || pipe.find_first_of("\\/") != std::string_view::npos)
            return std::nullopt;
        return ResolvedPath{DeviceKind::NamedPipe, namedPipes_ + "/" + std::string(pipe)};
    }
    if (auto number = deviceNumber(name, "HCD")) {
        const std::vector<std::string> hubs = detail::usbRootHubs(usbDevices_);
        // The number is an index into the list of root hubs: with two hubs, HCD0 and HCD1 resolve
        // and HCD2 does not.
        if (usbDevices_.empty() || *number >= hubs.size())
            return std::nullopt;
        return ResolvedPath{DeviceKind::UsbController, usbDevices_ + "/" + hubs[*number], *number};
    }
    if (!pciDevices_.empty() && name.size() == 9 && startsWithNoCase(name, "RuZevUrad"))
        return ResolvedPath{DeviceKind::PciScanDriver, pciDevices_};
    if (startsWithNoCase(name, "USB#HUB#")) {
        auto folder = detail::usbHubFolder(usbDevices_, std::string(name.substr(8)));
        if (!folder)
            return std::nullopt;
        return ResolvedPath{DeviceKind::UsbHub, *folder};
    }

    // Exactly a letter and a colon means the volume's raw device. "\\.\C:\" is one character
    // longer, misses this case and becomes the volume's directory through hostPathFor() below.
    if (name.size() == 2 && isAsciiLetter(name[0]) && name[1] == ':') {
        const Volume* volume = volumeForLetter(name[0]);
        if (!volume || volume->device.empty())
            return std::nullopt;
        return ResolvedPath{DeviceKind::Volume, volume->device};
    }

    if (startsWithNoCase(name, "Volume{")) {
        const std::size_t close = name.find('}');
        if (close == std::string_view::npos)
            return std::nullopt;
        // Takes the braces along: '{' is at index 6, and close - 5 characters reach through '}',
        // which for a full GUID makes the 38 characters guidFromText() accepts.
        auto guid = guidFromText(name.substr(6, close - 5));
        const Volume* volume = guid ? volumeForGuid(*guid) : nullptr;
        if (!volume)
            return std::nullopt;
        const std::string_view rest = name.substr(close + 1);
        // Nothing after the brace names the device, while a separator starts a path in the
        // volume's directory. A volume with only one of the two resolves only in that form.
        if (rest.empty()) {
            if (volume->device.empty())
                return std::nullopt;
            return ResolvedPath{DeviceKind::Volume, volume->device};
        }
        if (!isSeparator(rest[0]) || volume->directory.empty())
            return std::nullopt;
        return ResolvedPath{DeviceKind::File, joinBelow(volume->directory, rest)};
    }

    // What remains is a drive path behind a device prefix; hostPathFor() returns nothing for other
    // names.
    auto host = hostPathFor(path);
    if (!host)
        return std::nullopt;
    return ResolvedPath{DeviceKind::File, *host};
}

std::optional<ResolvedPath> Machine::resolve(std::u16string_view path) const
{
    return resolve(std::string_view(utf8FromWide(path)));
}

std::string volumeName(const Volume& volume)
{
    // Ends in a backslash, so resolve() treats the result as the volume's root directory, not as
    // its device.
    return "\\\\?\\Volume" + guidToText(volume.guid) + "\\";
}

std::string guidToText(const GUID& guid)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "{";
    // Writes the highest digit first and keeps leading zeros, so each group has its fixed width:
    // value 0x1A with 4 digits gives "001a".
    auto hex = [&](std::uint64_t value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
            text += kDigits[(value >> shift) & 0xF];
    };
    hex(guid.Data1, 8);
    text += '-';
    hex(guid.Data2, 4);
    text += '-';
    hex(guid.Data3, 4);
    text += '-';
    hex(guid.Data4[0], 2);
    hex(guid.Data4[1], 2);
    text += '-';
    for (int i = 2; i < 8; ++i)
        hex(guid.Data4[i], 2);
    text += '}';
    return text;
}

std::optional<GUID> guidFromText(std::string_view text)
{
    // Braces are optional but must come as a pair; with one missing, the length is neither 38 nor
    // 36 and the text is refused.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    auto field = [&](std::size_t offset, std::size_t digits) -> std::optional<std::uint64_t> {
        // The "0x" puts parseNumber() into hex mode, which accepts digits alone, so signs, spaces
        // or misplaced dashes make the field fail.
        return parseNumber("0x" + std::string(text.substr(offset, digits)), 0xFFFFFFFFu, true);
    };
    auto data1 = field(0, 8);
    auto data2 = field(9, 4);
    auto data3 = field(14, 4);
    if (!data1 || !data2 || !data3)
        return std::nullopt;
    GUID guid{};
    guid.Data1 = static_cast<DWORD>(*data1);
    guid.Data2 = static_cast<WORD>(*data2);
    guid.Data3 = static_cast<WORD>(*data3);
    // Positions of the eight Data4 bytes in the 36 characters, two digits each; the gap between 21
    // and 24 steps over the dash at 23.
    static constexpr std::size_t kOffsets[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (int i = 0; i < 8; ++i) {
        auto byte = field(kOffsets[i], 2);
        if (!byte)
            return std::nullopt;
        guid.Data4[i] = static_cast<BYTE>(*byte);
    }
    return guid;
}

}
