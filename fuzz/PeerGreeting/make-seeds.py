# Writes the seed corpus: a first byte of 0 for the secondary's end, 1 for
# the primary's, then what the other end sends.
import os, struct
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
def frame(command, value, payload=b""):
    return struct.pack(">HII", command, len(payload), value) + payload
greeting = b"TVRPEER\0"
version = b"12.0.0.11379\0"
seeds = {
    "greeting": b"\0" + frame(40, 0, greeting),
    "greeting-eighth-byte": b"\0" + frame(40, 0, greeting[:7] + b"X"),
    "greeting-short": b"\0" + frame(40, 0, greeting[:7]),
    "greeting-long": b"\0" + frame(40, 0, greeting + b"more"),
    "greeting-other-command": b"\0" + frame(8, 0, greeting),
    "greeting-cut": b"\0" + frame(40, 0, greeting)[:13],
    "greeting-junk": b"\0" + b"\x41" * 64,
    "version": b"\1" + frame(8, 0, version),
    "version-other": b"\1" + frame(8, 0, b"9.9\0"),
    "version-no-nul": b"\1" + frame(8, 0, b"v" * 300),
    "version-after-others": b"\1" + frame(41, 3, b"xyz") + frame(8, 0, version),
    "version-huge-length": b"\1" + struct.pack(">HII", 8, 0xFFFFFFFF, 0) + version,
    "version-garbage": b"\1" + b"\xff" * 64,
    "version-none": b"\1",
}
os.makedirs(here, exist_ok=True)
for key, data in seeds.items():
    with open(os.path.join(here, key), "wb") as out:
        out.write(data)
