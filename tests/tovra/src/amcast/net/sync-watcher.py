#!/usr/bin/env python3
"""Watches the group of a multicast peer session and prints, in the order
they went out, the values of the primary's sync requests, then how many
distinct numbers its data packets carried and how many went out. It stops
at the first client-leaving packet (or after 120 s).
Arguments: group, port, own address, session name."""
import socket
import struct
import sys
import time

from session_id import session_id

group, port, own, session = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

ours = session_id(session)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("", port))
s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, socket.inet_aton(group) + socket.inet_aton(own))
try:
    s.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
except OSError:
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
s.settimeout(1)
open("listening", "w").close()  # the session starts once this is here

syncs = []
sent = 0
numbers = set()
start = time.time()
while time.time() - start < 120:
    try:
        got, _ = s.recvfrom(2048)
    except socket.timeout:
        continue
    if len(got) < 17 or got[0] != 0x65 or struct.unpack_from("<H", got, 1)[0] != ours:
        continue
    if got[10] == 16:
        syncs.append(struct.unpack_from("<I", got, 11)[0])
    elif got[10] == 1:
        value = struct.unpack_from("<I", got, 11)[0]
        if value != 0xFFFFFFFF:
            sent += 1
            numbers.add(value)
    elif got[10] == 15:
        break
print("syncs", " ".join(str(v) for v in syncs))
print("data", len(numbers), "sent", sent)
