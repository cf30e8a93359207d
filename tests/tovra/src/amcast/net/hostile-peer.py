#!/usr/bin/env python3
"""A hostile computer on the group of a multicast peer session: datagrams
with another session's id, short headers, lengths past the datagram,
oversized ones, repair requests from a stranger for old and unsent
numbers, and sync acknowledgements from strangers. It runs until the
session's data has stopped for three seconds (or 60 s pass), then prints
how many data packets it saw and how often the first came again.
Arguments: group, port, own address, session name."""
import random
import socket
import struct
import sys
import time

from session_id import session_id

group, port, own, session = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]


def packet(sid, sender, kind, value, payload=b"", length=None):
    n = len(payload) if length is None else length
    return struct.pack("<BHB6sBIH", 0x65, sid, 0, sender, kind, value, n) + payload


right = session_id(session)
wrong = right ^ 0x5A5A
stranger = bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E])
rng = random.Random(53)

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(group) + socket.inet_aton(own))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(own))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
try:
    s.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
except OSError:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
s.setblocking(False)
open("listening", "w").close()  # the session starts once this is here

master = None
newest = 0
seen = set()
first_again = 0
last_data = None
start = time.time()
sent = 0
while time.time() - start < 60:
    while True:
        try:
            got, _ = s.recvfrom(2048)
        except BlockingIOError:
            break
        if len(got) >= 17 and got[0] == 0x65 and got[10] == 1 and struct.unpack_from("<H", got, 1)[0] == right:
            master = got[4:10]
            value = struct.unpack_from("<I", got, 11)[0]
            if value != 0xFFFFFFFF:
                # Packet 0 again: the history sent from its start.
                first_again += value == 0 and value in seen
                seen.add(value)
                newest = max(newest, value)
            last_data = time.time()
    if last_data is not None and time.time() - last_data > 3:
        break
    hostile = [
        # Another session: an election it would win, data, a connect ack.
        packet(wrong, stranger, 4, 0),
        packet(wrong, stranger, 8, 0),
        packet(wrong, stranger, 1, rng.randrange(4), bytes(rng.randrange(256) for _ in range(100))),
        packet(wrong, stranger, 12, 0, stranger),
        # Short headers and lengths past the datagram.
        bytes([0x65]) + bytes(rng.randrange(256) for _ in range(rng.randrange(16))),
        packet(right, stranger, 1, 0, b"short", length=1400),
        packet(right, stranger, 2, 0, b"", length=0xFFFF),
        packet(right, stranger, 1, 0, bytes(1600)),
    ]
    if master is not None:
        hostile += [
            # A stranger's repair requests for old and for unsent numbers.
            packet(right, stranger, 2, 0, master + struct.pack("<I", newest)),
            packet(right, stranger, 2, newest + 100000, master + struct.pack("<I", newest + 100000)),
            # Sync acknowledgements from a stranger.
            packet(right, stranger, 17, newest + 1, stranger),
            packet(right, bytes(6), 17, newest + 1, bytes(6)),
        ]
    for datagram in hostile:
        try:
            s.sendto(datagram, (group, port))
            sent += 1
        except OSError:
            pass
    time.sleep(0.02)
print("sent", sent, "master", master.hex() if master else None)
print("data", len(seen), "first again", first_again)
