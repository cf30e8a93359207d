#!/usr/bin/env python3
# Seeds of the $LogFile flushed test: logs of 4,096-byte pages with two
# restart pages and one client whose restart record lies inside a record
# page or across its end, clean, unclean and closed.
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
PAGE, AREA, CLIENTS, HEADER, DATA = 4096, 0x40, 0x70, 0x30, 0x40


def header(log, at, signature):
    log[at:at + 4] = signature
    struct.pack_into('<HH', log, at + 4, 0x28, PAGE // 512 + 1)


def make(name, lsn, table_byte=None, closed=False):
    log = bytearray(4 * PAGE)
    for restart in (0, PAGE):
        header(log, restart, b'RSTR')
        struct.pack_into('<IIH', log, restart + 16, PAGE, PAGE, AREA)
        struct.pack_into('<QHxxHH', log, restart + AREA, 100 if restart == 0 else 50, 1, 0, 2 if closed else 0)
        struct.pack_into('<I', log, restart + AREA + 16, 44)
        struct.pack_into('<H', log, restart + AREA + 22, CLIENTS - AREA)
        struct.pack_into('<HH', log, restart + AREA + 36, HEADER, DATA)
        struct.pack_into('<Q', log, restart + CLIENTS + 8, lsn)
        struct.pack_into('<H', log, restart + CLIENTS + 18, 0xFFFF)
    for page in range(2 * PAGE, len(log), PAGE):
        header(log, page, b'RCRD')
    at = lsn * 8
    struct.pack_into('<Q', log, at, lsn)
    struct.pack_into('<IxxHI', log, at + 24, 0x58, 0, 2)
    if table_byte is not None:
        data = at + HEADER + table_byte
        end = (at // PAGE + 1) * PAGE
        log[data if data < end else end + DATA + data - end] = 1
    with open(os.path.join(here, 'corpus', name), 'wb') as f:
        f.write(log)


inside = (2 * PAGE + 0x40) // 8
across = (3 * PAGE - HEADER - 32) // 8
make('clean-inside', inside)
make('unclean-inside', inside, 20)
make('clean-across', across)
make('unclean-across', across, 60)
make('closed', inside, 20, closed=True)
