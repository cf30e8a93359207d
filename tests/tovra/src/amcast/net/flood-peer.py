#!/usr/bin/env python3
"""A computer on the group of a multicast peer session that floods it with
datagrams that are not the session's: another session's, a stranger's data
of the session's id, and noise, mostly of full size. It floods for 25 s, or
until the file "ended.1" (the primary's end) appears in the folder, then
prints how many it sent.
Arguments: group, port, own address, session name, folder."""
import os
import random
import socket
import struct
import sys
import time

from session_id import session_id

group, port, own, session, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]


def packet(sid, sender, kind, value, payload=b""):
    return struct.pack("<BHB6sBIH", 0x65, sid, 0, sender, kind, value, len(payload)) + payload


right = session_id(session)
wrong = right ^ 0x5A5A
stranger = bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F])
rng = random.Random(71)
noise = bytes(rng.randrange(256) for _ in range(1417))
datagrams = [
    packet(wrong, stranger, 1, 7, noise[:1400]),
    packet(right, stranger, 1, 0x7FFFFFFF, noise[:1400]),
    packet(wrong, stranger, 4, 0),
    noise,
    packet(right, stranger, 16, 5),
    packet(wrong, stranger, 1, 8, noise[:1400]),
]

s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(own))
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
s.setblocking(False)
start = time.time()
sent = 0
ended = os.path.join(folder, "ended.1")
while time.time() - start < 25 and not os.path.exists(ended):
    for i in range(64):
        try:
            s.sendto(datagrams[(sent + i) % len(datagrams)], (group, port))
        except OSError:
            pass
    sent += 64
    time.sleep(0.001)
print("sent", sent)
