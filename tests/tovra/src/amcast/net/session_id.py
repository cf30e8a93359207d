"""The 16-bit session id of a multicast peer session's name, as the peers
hash it."""


def session_id(name):
    if not name:
        return 0x1313

    def widened(c):
        return (c - 256 if c > 127 else c) & 0xFFFF

    data = name.encode()
    h = (widened(data[0]) * len(data)) & 0xFFFF
    for c in data:
        h ^= widened(c)
        h = ((h << 1) | (h >> 15)) & 0xFFFF
    return h
