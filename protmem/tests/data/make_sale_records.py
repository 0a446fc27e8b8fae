#!/usr/bin/env python3
"""Writes sale-record payloads of journal document files field by field,
straight from the record tables, as an independent check of the C++ reader
and of testkit's writers. Not run in CI; its output (sale-*.bin) is committed.

The Polish texts are the bytes `iconv -f UTF-8 -t WINDOWS-1250` gives.

Usage: python3 make_sale_records.py [output folder]
"""
import os
import struct
import sys

ZAZOLC = b'Za\xbf\xf3\xb3\xe6'                  # "Zażółć"
NIP_LABEL = b'NIP nabywcy (g\xea\x9c)'          # "NIP nabywcy (gęś)"
CHLEB = b'Chleb \xbfytni'                       # "Chleb żytni"
SWIEZY = b'\x9cwie\xbfy'                        # "świeży"
USLUGA = b'Us\xb3uga'                           # "Usługa"
KARTA = b'Karta p\xb3atnicza'                   # "Karta płatnicza"


def text(raw, width):
    assert len(raw) <= width
    return raw + b'\0' * (width - len(raw))


def bcd(units, digits=12):
    """Ten's-complement packed BCD of the given number of digits."""
    modulus = 10 ** digits
    assert -modulus // 2 <= units < modulus // 2
    value = units % modulus
    return bytes.fromhex('%0*d' % (digits, value))


def record_A(layout):
    common = struct.pack('>BBBII', 0x01, 0x01, 0x00, 1234, 800000000) + text(b'ABC12345678901', 14)
    if layout == 0:
        return (common + text(b'KASA 1', 8) + text(ZAZOLC, 22) + text(b'5260001246', 30)
                + struct.pack('>B', 0x03))
    return (common + text(b'KASA 1', 8) + text(ZAZOLC, 32) + text(b'5260001246', 30)
            + text(NIP_LABEL, 56) + struct.pack('>BB', 0x03, 0x07))


def record_a(layout):
    if layout == 0:
        return (struct.pack('>BB', 0x02, 0x00) + text(CHLEB, 41) + struct.pack('>B', 0x01) + bcd(450)
                + struct.pack('>I', 1500) + text(b'szt.', 5) + bcd(675)
                + bytes.fromhex('59012345678900'))
    return (text(CHLEB, 80) + b'B' + bcd(450) + bcd(675) + bcd(1500) + struct.pack('>B', 3)
            + text(b'kg', 4) + text(SWIEZY, 50) + struct.pack('>B', 0x00) + text(b'Rabat 10%', 26)
            + struct.pack('>B', 0x01))


def record_J():
    return (struct.pack('>BI', 0x01, 7) + text(USLUGA, 80) + text(b'62.01.11', 49)
            + text(b'dodatkowy', 50) + text(b'5901234123457', 51)
            + bcd(10000) + bcd(20000) + bcd(2000) + struct.pack('>B', 3) + text(b'szt', 4)
            + struct.pack('>BH', 0, 0x2300) + bcd(20000) + bcd(16260) + bcd(3740)
            + struct.pack('>B', 1) + bcd(500) + text(b'Rabat', 34))


def record_j0():
    return struct.pack('>B', 2) + bcd(2000) + text(KARTA, 25) + text(b'PLN', 3) + bcd(-1000)


def record_v():
    rates = [0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF]
    taxable = [12300, 5400, 1050, 700, 300, 0, 0]
    vat = [2300, 400, 50, 0, 0, 0, 0]
    return (struct.pack('>7H', *rates) + b''.join(bcd(x) for x in taxable)
            + b''.join(bcd(x) for x in vat) + text(b'PLN', 3))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {
        'sale-A-layout0.bin': record_A(0),
        'sale-A-layout1.bin': record_A(1),
        'sale-a-layout0.bin': record_a(0),
        'sale-a-layout1.bin': record_a(1),
        'sale-J.bin': record_J(),
        'sale-j-layout0.bin': record_j0(),
        'sale-v.bin': record_v(),
    }
    lengths = {'sale-A-layout0.bin': 86, 'sale-A-layout1.bin': 153, 'sale-a-layout0.bin': 72,
               'sale-a-layout1.bin': 182, 'sale-J.bin': 320, 'sale-j-layout0.bin': 41, 'sale-v.bin': 101}
    for name, payload in files.items():
        assert len(payload) == lengths[name], (name, len(payload))
        with open(os.path.join(out, name), 'wb') as f:
            f.write(payload)


if __name__ == '__main__':
    main()
