#!/usr/bin/env python3
"""Writes hostile and unusual archives, plus "device.json" and
"timestamps.json" rows, with python's zipfile alone, for the archive layer's
and the import's tests and as fuzz seeds.

usage: make_hostile_zips.py <folder> [--skip-large]

Archives (the names say what each holds):
  lower-case-names.zip      own-looking entries in lower case
  duplicate-names.zip       "A.BIN" twice; the later copy holds "new"
  case-variant-names.zip    "1/EJ0/KEY.DER" then "1/ej0/key.der"
  dot-dot.zip, absolute.zip, nul-in-name.zip, backslash.zip, colon.zip
  lying-size.zip            256 MiB of zeros whose headers state 100 bytes
  bad-crc.zip               one entry whose data does not match its CRC
  cut-directory.zip         cut in the middle of the central directory
  garbled-directory.zip     central directory signatures overwritten
  encrypted.zip             an entry marked encrypted
  zip64-70000.zip           70 000 entries, ZIP64 end records
  empty.zip                 no entries
Rows: device-json/*.json and timestamps/*.json.
"""

import os
import struct
import sys
import warnings
import zipfile

warnings.filterwarnings("ignore", message="Duplicate name")

CD_SIG = b"PK\x01\x02"
LOCAL_SIG = b"PK\x03\x04"


def write(path, entries, compression=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", compression) as z:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2024, 3, 4, 12, 0, 2))
            info.external_attr = 0o100644 << 16
            info.compress_type = compression
            z.writestr(info, data)


def patch_headers(path, name, patch):
    """Calls patch(buffer, header offset, is_central) for the local and central
    headers of the entry `name` (bytes)."""
    data = bytearray(open(path, "rb").read())
    at = 0
    while True:
        at = data.find(LOCAL_SIG, at)
        if at < 0:
            break
        n = struct.unpack("<H", data[at + 26:at + 28])[0]
        if data[at + 30:at + 30 + n] == name:
            patch(data, at, False)
        at += 4
    at = 0
    while True:
        at = data.find(CD_SIG, at)
        if at < 0:
            break
        n = struct.unpack("<H", data[at + 28:at + 30])[0]
        if data[at + 46:at + 46 + n] == name:
            patch(data, at, True)
        at += 4
    open(path, "wb").write(bytes(data))


def rename_in_place(path, old, new):
    assert len(old) == len(new)

    def patch(data, at, central):
        start = at + (46 if central else 30)
        data[start:start + len(old)] = new
    patch_headers(path, old, patch)


def lying_size(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        info = zipfile.ZipInfo("1/EJ0/DOC/0/00/00/00000001.BIN", date_time=(2024, 3, 4, 12, 0, 2))
        info.compress_type = zipfile.ZIP_DEFLATED
        with z.open(info, "w", force_zip64=False) as out:
            chunk = bytes(1 << 20)
            for _ in range(256):
                out.write(chunk)
        z.writestr("small.txt", b"small")

    def patch(data, at, central):
        off = at + (24 if central else 22)
        data[off:off + 4] = struct.pack("<I", 100)
    patch_headers(path, b"1/EJ0/DOC/0/00/00/00000001.BIN", patch)


def bad_crc(path):
    write(path, [("FMEM/RECIDX.DAT", b"index bytes" * 50), ("ok.bin", b"fine")])

    def patch(data, at, central):
        off = at + (16 if central else 14)
        data[off] ^= 0xFF
    patch_headers(path, b"FMEM/RECIDX.DAT", patch)


def encrypted(path):
    write(path, [("secret.bin", b"not really encrypted, but marked so"), ("plain.bin", b"plain")])

    def patch(data, at, central):
        off = at + (8 if central else 6)
        data[off] |= 0x01
    patch_headers(path, b"secret.bin", patch)


def cut_directory(path):
    write(path, [("%d.bin" % i, b"x" * i) for i in range(20)])
    data = open(path, "rb").read()
    cd = data.find(CD_SIG)
    open(path, "wb").write(data[:cd + (len(data) - cd) // 2])


def garbled_directory(path):
    write(path, [("%d.bin" % i, b"x" * i) for i in range(20)])
    data = open(path, "rb").read().replace(CD_SIG, b"PK\x09\x09")
    open(path, "wb").write(data)


def many_entries(path, count):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for i in range(count):
            z.writestr(zipfile.ZipInfo("1/EJ0/DOC/%d/%02d/%02d/%08d.BIN"
                                       % (i // 10000000 % 10, i // 100000 % 100, i // 1000 % 100, i),
                                       date_time=(2024, 3, 4, 12, 0, 2)),
                       b"%d" % i)


DEVICE_JSON = {
    "full": b'{"uniq":"ABC12345678901","fm":true,"pm":true,"type":104,"name":"S2FzYSAx",'
            b'"lastrd":"2024-03-05 10:11:12","comm":{"type":"ip","ip":"127.0.0.1","port":2121,'
            b'"bez_fm":0,"proto":1},"volids":[0,1]}',
    "no-comm": b'{"uniq":"A","type":200}',
    "comm-empty": b'{"uniq":"A","comm":{}}',
    "comm-null": b'{"uniq":"A","comm":null}',
    "comm-type-IP": b'{"uniq":"A","comm":{"type":"IP"}}',
    "comm-type-tcp": b'{"uniq":"A","comm":{"type":"tcp"}}',
    "volids-number": b'{"uniq":"A","volids":3}',
    "volids-string": b'{"uniq":"A","volids":"3"}',
    "volids-repeated": b'{"uniq":"A","volids":[3,1,3]}',
    "name-plain": b'{"uniq":"A","name":"Kasa 1"}',
    "lastrd-bad": b'{"uniq":"A","lastrd":"05.03.2024"}',
    "wrong-types": b'{"uniq":5,"fm":"yes","pm":1,"type":"104","name":7,"lastrd":3,'
                   b'"comm":{"type":1,"ip":2,"port":"2121","bez_fm":true,"proto":"1"},"volids":[true,"2",3.5]}',
    "root-array": b'[{"uniq":"A"}]',
    "root-empty": b"{}",
    "not-json": b"uniq=A",
}

TIMESTAMPS = {
    "empty-table": b'{"timestampdb": []}',
    "table-object": b'{"timestampdb": {}}',
    "no-table": b'{"other": []}',
    "root-empty": b"{}",
    "not-json": b"[1,2",
    "rows": b'{"timestampdb": [{"f":"1/ej0/doc/0/00/00/00000001.bin","t":1700000000},'
            b'{"f":"1/EJ0/DOC/0/00/00/00000001.BIN","t":1700000100},'
            b'{"f":"zero","t":0},{"f":"negative","t":-1},{"f":"text","t":"5"},{"f":"half","t":1.5},'
            b'{"f":"after2038","t":2147483648},{"f":"year2100","t":4102444800},{"t":5},{"f":"no-t"},7]}',
}


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = sys.argv[1]
    skip_large = "--skip-large" in sys.argv
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    write(p("lower-case-names.zip"), [("fmem/recidx.dat", b"idx"), ("1/ej0/medium.dat", b"medium"),
                                      ("2/ej0/doc/0/00/12/00001234.bin", b"doc")])
    write(p("duplicate-names.zip"), [("A.BIN", b"old"), ("B.BIN", b"b"), ("A.BIN", b"new")])
    write(p("case-variant-names.zip"), [("1/EJ0/KEY.DER", b"upper"), ("1/ej0/key.der", b"lower")])
    write(p("dot-dot.zip"), [("../x", b"outside"), ("ok.bin", b"ok")])
    write(p("absolute.zip"), [("/abs", b"absolute"), ("ok.bin", b"ok")])
    write(p("backslash.zip"), [("1\\EJ0\\KEY.DER", b"backslash")])
    write(p("colon.zip"), [("C:KEY.DER", b"drive")])
    write(p("nul-in-name.zip"), [("nulXname.bin", b"nul"), ("ok.bin", b"ok")])
    rename_in_place(p("nul-in-name.zip"), b"nulXname.bin", b"nul\0name.bin")
    write(p("empty.zip"), [])
    bad_crc(p("bad-crc.zip"))
    encrypted(p("encrypted.zip"))
    cut_directory(p("cut-directory.zip"))
    garbled_directory(p("garbled-directory.zip"))
    if not skip_large:
        lying_size(p("lying-size.zip"))
        many_entries(p("zip64-70000.zip"), 70000)
    for folder, rows in (("device-json", DEVICE_JSON), ("timestamps", TIMESTAMPS)):
        os.makedirs(p(folder), exist_ok=True)
        for name, data in rows.items():
            open(os.path.join(out, folder, name + ".json"), "wb").write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
