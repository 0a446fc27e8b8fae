#!/usr/bin/env python3
"""A third reader of RECIDX.DAT and SALE.DAT, written from the file tables only.

index FILE: "date number address type" per 11-byte entry (big-endian u32, u16, u32, u8)
sale FILE:  "kind value sign" per 27-byte item (u8, 6 bytes as lower-case hex, 20 bytes as upper-case hex)
"""
import struct
import sys


def main():
    kind, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    if kind == "index":
        for pos in range(0, len(data) - len(data) % 11, 11):
            date, number, address, rtype = struct.unpack(">IHIB", data[pos:pos + 11])
            print(date, number, address, rtype)
    else:
        for pos in range(0, len(data) - len(data) % 27, 27):
            item = data[pos:pos + 27]
            print(item[0], item[1:7].hex(), item[7:27].hex().upper())


main()
