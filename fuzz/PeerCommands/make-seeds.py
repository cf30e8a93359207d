# Writes the seed corpus: one file per command, a well-formed request
# followed by the finish command, and damaged forms of the fixed requests.
import os, struct
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
def frame(command, value, payload=b""):
    return struct.pack(">HII", command, len(payload), value) + payload
finish = frame(0, 0)
name = lambda text: (text.encode() + b"\0" * 256)[:256]
sector = lambda count: struct.pack(">HQQB", 0, 0, count, 0)
# Property-set requests as the master writes them: 69 for Boot0001 of the
# EFI global vendor, 70 writing 4 bytes to it, 67 with the rename flag alone.
get_efi = bytes.fromhex("00450000004c000000005456505201010000320000004b122f77d1010000001000000061dfe48bca93d211"
                        "aa0d00e098032b8c0b2ad596ce0100000008000000426f6f74303030310000320000000101000052505654")
set_efi = bytes.fromhex("00460000005c000000005456505201010000430000001a770352ca0100000004000000010000004b122f77d1"
                        "010000001000000061dfe48bca93d211aa0d00e098032b8c0b2ad596ce0100000008000000426f6f74303030"
                        "3100430000000101000052505654")
update = bytes.fromhex("0043000000240000000054565052010100000a0000009b84c00dcc010000000100000a0000000101000052505654")
seeds = {
    "open-read-close": frame(26, 1, name("C:\\peer.tov")) + frame(24, 0, struct.pack(">I", 1000)) + frame(9, 0),
    "stream": frame(26, 1, name("C:\\peer.tov")) + frame(33, 0) + frame(24, 0, struct.pack(">I", 0xFFFFFFFF)),
    "write-seek": frame(26, 3, name("C:\\new.tov")) + frame(27, 0, b"\0\0\0\x10" + b"w" * 100)
    + frame(23, 0, struct.pack(">IQ", 2, 0)) + frame(10, 0) + frame(52, 0),
    "grab": frame(11, 0, struct.pack(">QI", 0, 8192)) + frame(11, 0, struct.pack(">QI", 0, 0)),
    "cwd-drives": frame(13, 512) + frame(14, 0) + frame(8, 0) + frame(41, 0),
    "find": frame(19, 0, b"C:\\*\0") + frame(22, 0) + frame(60, 0, b"C:\\peer.tov\0") + frame(21, 0, b"C:\\\0"),
    "sectors": frame(61, 0, sector(0)) + frame(61, 1024, sector(2)) + frame(62, 512, sector(1) + b"s" * 512),
    "locks": frame(48, 0, b"\0\1\0") + frame(49, 0, b"\0\1\0"),
    "drives": frame(42, 1) + frame(43, 0) + frame(45, 0, b"C:\0") + frame(44, 0, b"@PIPE1\0"),
    "sets": frame(55, 0, b"") + frame(59, 0, b"x" * 30) + get_efi + set_efi + get_efi,
    "misc": frame(56, 0) + frame(57, 0) + frame(34, 0) + frame(53, 65536) + frame(53, 0xFFFFFFFF) + frame(66, 0)
    + update + frame(68, 0, b"\0\0\0\1") + frame(68, 0, b"\0\0\0\0") + frame(47, 0) + frame(15, 0),
    "bad-69": frame(69, 0),
    "bad-70": set_efi[:-20],
    "bad-67": frame(67, 0, b"x" * 30),
    "bad-68": frame(68, 0, b"\0\1"),
    "bad-61": frame(61, 512, sector(8)),
    "bad-62": frame(62, 4096, sector(8) + b"w" * 512),
    "bad-27": frame(27, 0, b"ab"),
    "no-nul": frame(26, 3, b"C:\\" + b"n" * 253),
    "dotdot": frame(26, 3, name("C:\\..\\x")),
    "unknown": frame(71, 0),
    "unassigned": frame(3, 0),
    "truncated": frame(24, 0, struct.pack(">I", 10))[:12],
}
os.makedirs(here, exist_ok=True)
for key, data in seeds.items():
    with open(os.path.join(here, key), "wb") as out:
        out.write(data if key.startswith(("bad", "no-", "dotdot", "unknown", "unassigned", "truncated")) else data + finish)
