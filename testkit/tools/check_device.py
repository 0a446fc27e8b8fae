#!/usr/bin/env python3
"""Checks a device written by testkit's DeviceBuilder with nothing but the
python standard library and the openssl command-line tool.

It reads a cache tree (a folder laid out as the cache archive's entries) or a
ZIP, parses every journal document with its own record reader, and checks
every signature with `openssl dgst -verify` and every chain with hashlib.

Output: one line "FAIL <check> <entry>" per failed check, then
"checks: N passed, M failed". Exit code 0 when it ran, 2 on a usage error.

Checks: parse, maker-sig, t, m, chain-link, chain-restart, prev-sha,
daily-numbers, medium-sig, key-files, key-sig, key-der, fmem-alg, fmem-cert,
fmem-sig, fmem-payload.

With --barcodes it checks nothing and lists, as JSON, the barcode data every
document prints (barcode records, invoice-line codes, lottery codes), read
by its own record reader: what a barcode reader must get back from the
drawn documents.
"""

import argparse
import base64
import concurrent.futures
import datetime
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

KEYS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "keys")


def load_entries(path):
    """Entry name (upper-cased) -> bytes; the last of equal names wins."""
    entries = {}
    if os.path.isdir(path):
        for root, _dirs, files in os.walk(path):
            for f in files:
                full = os.path.join(root, f)
                rel = os.path.relpath(full, path).replace(os.sep, "/")
                with open(full, "rb") as fh:
                    entries[rel.upper()] = fh.read()
    else:
        with zipfile.ZipFile(path) as z:
            for info in z.infolist():
                entries[info.filename.upper()] = z.read(info)
    return entries


class Checker:
    def __init__(self, tmp, legacy, expect_key_files, pool, engine):
        self.engine = engine
        self.pool = pool
        self.cert_cache = {}
        self.tmp = tmp
        self.legacy = legacy
        self.expect_key_files = expect_key_files
        self.results = []  # (ok, check, entry)
        self.counter = 0

    def record(self, ok, check, entry):
        """ok: a bool, or a future of one (signature checks run in parallel)."""
        self.results.append((ok, check, entry))

    def resolved(self):
        return [(ok.result() if isinstance(ok, concurrent.futures.Future) else bool(ok), check, entry)
                for ok, check, entry in self.results]

    def write(self, data):
        self.counter += 1
        p = os.path.join(self.tmp, "f%d" % self.counter)
        with open(p, "wb") as fh:
            fh.write(data)
        return p

    def openssl_verify(self, algorithm, pubkey_pem, signature, data):
        if not pubkey_pem or not signature:
            return False
        if self.engine == "python":
            return rsa_verify(algorithm, pubkey_pem, signature, data)
        key = self.write(pubkey_pem)
        sig = self.write(signature)
        inp = self.write(data)
        return self.pool.submit(self._run_verify, algorithm, key, sig, inp)

    @staticmethod
    def _run_verify(algorithm, key, sig, inp):
        r = subprocess.run(["openssl", "dgst", "-" + algorithm, "-verify", key, "-signature", sig, inp],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0

    def cert_public_key(self, der):
        if ("pub", der) in self.cert_cache:
            return self.cert_cache[("pub", der)]
        self.cert_cache[("pub", der)] = self._cert_public_key(der)
        return self.cert_cache[("pub", der)]

    def _cert_public_key(self, der):
        p = self.write(der)
        r = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", p, "-noout", "-pubkey"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return r.stdout if r.returncode == 0 else None

    def cert_issued_by_root(self, der):
        if ("root", der) not in self.cert_cache:
            self.cert_cache[("root", der)] = self._cert_issued_by_root(der)
        return self.cert_cache[("root", der)]

    def _cert_issued_by_root(self, der):
        p = self.write(der)
        pem = subprocess.run(["openssl", "x509", "-inform", "DER", "-in", p], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        if pem.returncode != 0:
            return False
        cert = self.write(pem.stdout)
        r = subprocess.run(["openssl", "verify", "-CAfile", os.path.join(KEYS, "TEST-ONLY-maker-root-cert.pem"),
                            "-partial_chain", cert], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return r.returncode == 0


# --- RSA in python, for the many runs of the fault table ---------------------

def der_read(data, at):
    """(tag, content start, content end) of the DER element at `at`."""
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, at, at + length


def rsa_numbers(pem):
    der = base64.b64decode(b"".join(l for l in pem.splitlines() if not l.startswith(b"-----")))
    _, start, _ = der_read(der, 0)               # SubjectPublicKeyInfo
    _, _, alg_end = der_read(der, start)          # AlgorithmIdentifier
    _, bits_start, _ = der_read(der, alg_end)     # BIT STRING
    _, seq_start, _ = der_read(der, bits_start + 1)
    _, n_start, n_end = der_read(der, seq_start)
    _, e_start, e_end = der_read(der, n_end)
    return int.from_bytes(der[n_start:n_end], "big"), int.from_bytes(der[e_start:e_end], "big")


DIGEST_INFO = {
    "sha1": bytes.fromhex("3021300906052b0e03021a05000414"),
    "sha256": bytes.fromhex("3031300d060960864801650304020105000420"),
}


def rsa_verify(algorithm, pubkey_pem, signature, data):
    """RSASSA-PKCS1-v1_5 verification with python integers."""
    try:
        n, e = rsa_numbers(pubkey_pem)
    except (IndexError, ValueError):
        return False
    k = (n.bit_length() + 7) // 8
    if len(signature) != k:
        return False
    em = pow(int.from_bytes(signature, "big"), e, n).to_bytes(k, "big")
    t = DIGEST_INFO[algorithm] + hashlib.new(algorithm, data).digest()
    return em == b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t


PUBLIC_PEMS = {}


def public_pem(private_name):
    if private_name in PUBLIC_PEMS:
        return PUBLIC_PEMS[private_name]
    r = subprocess.run(["openssl", "pkey", "-in", os.path.join(KEYS, private_name), "-pubout"],
                       stdout=subprocess.PIPE, check=True)
    PUBLIC_PEMS[private_name] = r.stdout
    return r.stdout


# --- journal documents -------------------------------------------------------

def records(data):
    """[(code, header offset, length)] or None when the walk does not end exactly."""
    out = []
    at = 0
    while at < len(data):
        if at + 6 > len(data):
            return None
        _skip, code, length = struct.unpack(">HHH", data[at:at + 6])
        if length < 6 or at + length > len(data):
            return None
        out.append((code, at, length))
        at += length
    return out


def first(recs, code):
    for r in recs:
        if r[0] == code:
            return r
    return None


def payload(data, rec):
    return data[rec[1] + 6:rec[1] + rec[2]]


def text(raw):
    raw = raw.split(b"\0", 1)[0]
    return raw.decode("cp1250").strip()


def zulu(seconds2000):
    t = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(seconds=seconds2000)
    return t.strftime("%Y-%m-%dT%H:%M:%S.000Z")


def bcd6(raw):
    digits = "".join("%02x" % b for b in raw[:6])
    return int(digits)


def doc_type(data, recs):
    t = 0
    r80 = first(recs, 0x80)
    ra = first(recs, ord("A"))
    rd = first(recs, ord("D"))
    kinds = {3: 256, 2: 257, 1: 258, 4: 260}
    if r80:
        b = payload(data, r80)[0]
        t = b - 256 if b >= 128 else b
    elif ra:
        t = kinds.get(payload(data, ra)[0], 259)
    elif rd:
        t = kinds.get(payload(data, rd)[0], 259)
    elif first(recs, ord("H")):
        t = 261
    elif first(recs, ord("I")) or first(recs, ord("Z")):
        t = 262
    if first(recs, ord("o")) or first(recs, 0xD1):
        t = 1
    if first(recs, 0x8F):
        t = 143
    return t


def jpk_text(data, recs):
    return b"".join(payload(data, r)[1:] for r in recs if r[0] == 0xC2)


def jpk_find(data, recs, key):
    try:
        root = json.loads(jpk_text(data, recs).decode("utf-8"))
        for element in root["JPK"]["content"]:
            if isinstance(element, dict) and isinstance(element.get(key), dict):
                return element[key]
    except (ValueError, KeyError, TypeError):
        pass
    return None


def source_text(data, recs, dtype, file_no, uniq_raw, virtual, layout):
    """The hash source of a virtual document's 't', or None for the bytes rule."""
    ra, rd = first(recs, ord("A")), first(recs, ord("D"))
    a = payload(data, ra) if ra else b""
    d = payload(data, rd) if rd else b""
    a_date = zulu(struct.unpack(">I", a[7:11])[0]) if len(a) >= 11 else ""
    d_text = text(d[10:20]) if d else ""
    if dtype == 1:
        rec = first(recs, ord("o")) or first(recs, 0xD1)
        if not rec or not first(recs, 0xC2):
            return None
        n = 64 if virtual else 11
        f = payload(data, rec)
        fisk = jpk_find(data, recs, "rapFisk") or {}
        return (text(f[77 + n:87 + n]) + uniq_raw + str(fisk.get("dataFisk", "")) + str(fisk.get("sumaZm", ""))
                + text(f[127 + n:137 + n]))
    if dtype == 256:
        if not (first(recs, ord("p")) or first(recs, ord("B"))):
            return None
        dob = jpk_find(data, recs, "rapDob") or {}
        return d_text + uniq_raw + str(dob.get("sprzedBrutto", "")) + str(dob.get("podatekNal", "")) + a_date
    if dtype == 257:
        return None
    if dtype == 258:
        if not ra or a[2] == 0:
            return None
        rs = first(recs, ord("s"))
        # 's': the total first, behind a flag byte in layout 0.
        total = bcd6(payload(data, rs)[1 if layout == 0 else 0:]) if rs else 0
        return (d_text + text(a[11:25]).replace(" ", "") + str(file_no) + "%d%02d" % (total // 100, total % 100)
                + a_date)
    if not first(recs, 0xC2) or not ra:
        return None
    return d_text + uniq_raw + str(struct.unpack(">I", d[5:9])[0]) + a_date


def position(name):
    parts = name.split("/")
    try:
        volume = int(parts[0])
    except ValueError:
        return (0, 0)
    m = re.match(r"(\d+)", parts[-1])
    return (volume, int(m.group(1)) if m else 0)


def key_for(keys, pos, virtual):
    """keys: {(volume, number): pubkey pem}"""
    if virtual:
        found = [k for k in keys if k[0] == pos[0] and k[1] <= pos[1]]
        return keys[max(found)] if found else None
    if not keys:
        return None
    lower = [k for k in keys if k <= pos]
    return keys[max(lower)] if lower else keys[min(keys)]


def check_documents(c, entries, uniq, maker_pub, virtual, key_files, layout):
    uniq_raw = uniq.replace(" ", "")
    docs = []
    for name in entries:
        if re.match(r"^\d+/EJ0/DOC/.*\.BIN$", name):
            docs.append(name)
    docs.sort(key=position)
    keys = dict(key_files)
    parsed = {}
    # Key replacements and the fiscalisation certificate come first, as a verifier collects them.
    cert_dat = entries.get("FMEM/CERT.DAT")
    for name in docs:
        data = entries[name]
        recs = records(data)
        parsed[name] = recs
        if recs is None:
            continue
        r80, r8a, r8e = first(recs, 0x80), first(recs, 0x8A), first(recs, 0x8E)
        if r80 and payload(data, r80)[0] == 15 and r8a and payload(data, r8a)[4] == 1 and r8e:
            offset = struct.unpack(">I", payload(data, r8a)[:4])[0]
            der = payload(data, r8e)
            if not virtual and cert_dat and offset + 5 <= len(cert_dat):
                length = struct.unpack("<I", cert_dat[offset + 1:offset + 5])[0]
                if length > 5 and offset + length <= len(cert_dat):
                    der = cert_dat[offset + 5:offset + length]
            pub = c.cert_public_key(der)
            if pub:
                keys[position(name)] = pub
    if not keys and cert_dat and not virtual:
        # The fiscalisation certificate: the first type-1 entry of CERT.DAT.
        at = 0
        while at + 5 <= len(cert_dat):
            ctype = cert_dat[at]
            length = struct.unpack("<I", cert_dat[at + 1:at + 5])[0]
            if length < 5:
                break
            if ctype == 1:
                pub = c.cert_public_key(cert_dat[at + 5:at + length])
                if pub:
                    keys[(0, 0)] = pub
                break
            at += length

    prev_m = b""
    prev_volume = 0
    chains = {}
    dailies = []
    for name in docs:
        data = entries[name]
        recs = parsed[name]
        c.record(recs is not None, "parse", name)
        if recs is None:
            continue
        pos = position(name)
        dtype = doc_type(data, recs)
        number = struct.pack("<I" if (c.legacy and not virtual) else ">I", pos[1])
        suffix = uniq.encode("latin-1") + b"\0" + number
        sig_name = name[:-4] + ".SIG"
        r20 = first(recs, 0x20)
        if sig_name in entries:
            c.record(c.openssl_verify("sha1", maker_pub, entries[sig_name], data + suffix), "maker-sig", name)
        elif r20:
            c.record(c.openssl_verify("sha1", maker_pub, payload(data, r20), data[:r20[1] + 6] + suffix),
                     "maker-sig", name)
        else:
            c.record(False, "maker-sig", name)

        rt, rm = first(recs, ord("t")), first(recs, ord("m"))
        t = payload(data, rt) if rt else b""
        if rt:
            source = source_text(data, recs, dtype, pos[1], uniq_raw, virtual, layout) if virtual else None
            signed = source.encode("utf-8") if source is not None else data[:rt[1]]
            c.record(c.openssl_verify("sha256", key_for(keys, pos, virtual), t, signed), "t", name)
        else:
            c.record(False, "t", name)

        if not virtual:
            if rm:
                m = payload(data, rm)
                if prev_volume == 0 and pos[0] != 0:
                    prev_m = b""
                ok = hashlib.sha256(prev_m + t).digest() == m
                if not ok and prev_m:
                    ok = hashlib.sha256(t).digest() == m or hashlib.sha256(b"\0" * len(m) + t).digest() == m
                c.record(ok, "m", name)
                prev_m = m
                prev_volume = pos[0]
            continue

        # Virtual: five chains by kind, linked through 0xB6 / 0xB7.
        ra = first(recs, ord("A"))
        cancelled = bool(ra and payload(data, ra)[2])
        if dtype == 256:
            kind, linked = "daily", True
            dp = first(recs, ord("p")) or first(recs, ord("B"))
            if dp:
                dailies.append((struct.unpack(">H", payload(data, dp)[:2])[0], name))
        elif dtype in (257, 258):
            kind = ("invoice" if dtype == 257 else "receipt") + ("-cancelled" if cancelled else "")
            linked = cancelled
        else:
            continue
        rb6, rb7 = first(recs, 0xB6), first(recs, 0xB7)
        prev_no = struct.unpack(">I", payload(data, rb6))[0] if rb6 else 0
        prev_sha = payload(data, rb7) if rb7 else b""
        # The previous document is the one before in this chain as the files
        # stand; 0xB6 must name it.
        state = chains.get(kind)
        if state is None:
            c.record(prev_no == 0, "chain-link", name)
        elif prev_no == 0:
            c.record(False, "chain-restart", name)
        else:
            c.record(prev_no == position(state)[1], "chain-link", name)
        prev_doc_m = b""
        if state is not None:
            prev_doc_m = payload(entries[state], first(parsed[state], ord("m")))
        if rm:
            m = payload(data, rm)
            if linked:
                expected = hashlib.sha256(prev_doc_m + t).digest()
            else:
                expected = hashlib.sha256(prev_doc_m + hashlib.sha256(data[:rt[1] if rt else len(data)]).digest()).digest()
                c.record(prev_sha == (prev_doc_m if state is not None else b"\0" * 32), "prev-sha", name)
            c.record(m == expected, "m", name)
            # A document without 'm' leaves the chain at its predecessor.
            chains[kind] = name
    if dailies:
        numbers = sorted(n for n, _ in dailies)
        gaps = [b for a, b in zip(numbers, numbers[1:]) if b != a + 1]
        c.record(not gaps, "daily-numbers", "device")


def check_volumes(c, entries, uniq, maker_pub):
    key_files = {}
    volumes = sorted({int(n.split("/")[0]) for n in entries if re.match(r"^\d+/EJ0/", n)})
    for v in volumes:
        prefix = "%d/EJ0/" % v
        for medium in ("MEDIUM", "TRAVEK"):
            name = prefix + medium + ".DAT"
            if name in entries:
                c.record(c.openssl_verify("sha1", maker_pub, entries.get(prefix + medium + ".SIG", b""),
                                          entries[name]), "medium-sig", name)
        der = entries.get(prefix + "KEY.DER")
        if der is None:
            if c.expect_key_files:
                c.record(False, "key-files", prefix + "KEY.DER")
            continue
        sig = entries.get(prefix + "KEY.SIG")
        if sig is None:
            c.record(False, "key-files", prefix + "KEY.SIG")
        signed = False
        if sig is not None:
            volume = struct.pack("<I" if c.legacy else ">I", v)
            signed = c.openssl_verify("sha1", maker_pub, sig, der + uniq.encode("latin-1") + b"\0" + volume)
            if isinstance(signed, concurrent.futures.Future):
                signed = signed.result()
            c.record(signed, "key-sig", prefix + "KEY.DER")
        ok = c.cert_issued_by_root(der)
        c.record(ok, "key-der", prefix + "KEY.DER")
        # As a verifier does: only a key file whose signature holds gives a key.
        if ok and signed:
            key_files[(v, 0)] = c.cert_public_key(der)
    return key_files


def b64url(text):
    return base64.urlsafe_b64decode(text + b"=" * (-len(text) % 4))


def check_fmem(c, entries):
    for name in sorted(entries):
        if not re.match(r"^FMEM/.*\.DAT$", name):
            continue
        data = entries[name]
        jws = entries.get(name + ".SIG", b"").strip()
        parts = jws.split(b".")
        if len(parts) != 3:
            c.record(False, "fmem-sig", name)
            continue
        try:
            header = json.loads(b64url(parts[0]))
            body = json.loads(b64url(parts[1]))
            signature = b64url(parts[2])
        except ValueError:
            c.record(False, "fmem-sig", name)
            continue
        c.record(header.get("alg") == "RS256", "fmem-alg", name)
        try:
            leaf = base64.b64decode(header["x5c"][0])
        except (KeyError, IndexError, ValueError):
            leaf = b""
        pub = c.cert_public_key(leaf) if leaf else None
        if not pub:
            c.record(False, "fmem-cert", name)
            continue
        c.record(c.cert_issued_by_root(leaf), "fmem-cert", name)
        c.record(c.openssl_verify("sha256", pub, signature, parts[0] + b"." + parts[1]), "fmem-sig", name)
        sig = body.get("signature", {})
        c.record(str(sig.get("name", "")).upper() == name.split("/")[-1]
                 and str(sig.get("size")) == str(len(data))
                 and str(sig.get("SHA256", "")).upper() == hashlib.sha256(data).hexdigest().upper(),
                 "fmem-payload", name)


def barcode_records(data, recs):
    """Every barcode a document prints, in record order: (kind, data bytes).
    'b' records carry their kind and parameters; an invoice line ('J') prints
    its code text as Code 128 (kind 5); a lottery code (0xC3) as QR Code."""
    out = []
    for rec in recs:
        p = payload(data, rec)
        if rec[0] == ord("b") and p:
            kind = p[0] - 256 if p[0] >= 128 else p[0]
            at = 1
            at += 1 if 1 <= kind <= 4 else 0
            at += 1 if 1 <= kind <= 3 else 0
            hex_data = p[at] if 1 <= kind <= 4 and at < len(p) else 0
            at += 1 if 1 <= kind <= 4 else 0
            at += 3 if kind == 3 else 0
            if at + 2 > len(p):
                continue
            length = struct.unpack(">H", p[at:at + 2])[0]
            raw = p[at + 2:at + 2 + length]
            out.append((kind, bytes.fromhex(raw.decode("latin-1")) if hex_data else raw))
        elif rec[0] == ord("J") and len(p) >= 235:
            code = p[184:235].split(b"\0", 1)[0]
            if code:
                out.append((5, code))
        elif rec[0] == 0xC3:
            code = p[:165].split(b"\0", 1)[0]
            if code:
                out.append((2, code))
    return out


def list_barcodes(path):
    """--barcodes: {entry: [[kind, data as Latin-1 text], ...]} of every document that prints one."""
    entries = load_entries(path)
    found = {}
    for name in sorted(entries, key=position):
        if not re.match(r"^\d+/EJ0/DOC/.*\.BIN$", name):
            continue
        recs = records(entries[name])
        codes = barcode_records(entries[name], recs) if recs else []
        if codes:
            found[name] = [[kind, raw.decode("latin-1")] for kind, raw in codes]
    print(json.dumps(found, ensure_ascii=False, indent=1))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("paths", nargs="+", metavar="path",
                        help="a cache tree or a ZIP; with several, each result follows a line \"== <path>\"")
    parser.add_argument("--legacy", action="store_true", help="volume and document numbers little-endian")
    parser.add_argument("--no-key-files", action="store_true", help="the device keeps no KEY.DER")
    parser.add_argument("--all", action="store_true", help="print passed checks too")
    parser.add_argument("--engine", choices=("openssl", "python"), default="openssl",
                        help="who checks RSA signatures: `openssl dgst -verify` per signature (default), or "
                             "python integers with keys read by openssl (fast, for many runs)")
    parser.add_argument("--barcodes", action="store_true",
                        help="check nothing: list the barcodes each document prints, as JSON")
    args = parser.parse_args()
    if args.barcodes:
        return max(list_barcodes(path) for path in args.paths)

    with tempfile.TemporaryDirectory() as tmp, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        cache = {}
        for path in args.paths:
            if len(args.paths) > 1:
                print("== %s" % path)
            status = check_one(path, args, tmp, pool, cache)
            if status:
                return status
    return 0


def check_one(path, args, tmp, pool, cert_cache):
    entries = load_entries(path)
    media = [v for n, v in sorted(entries.items()) if re.match(r"^\d+/EJ0/(MEDIUM|TRAVEK)\.DAT$", n)]
    if not media:
        print("no medium description found in %s" % path, file=sys.stderr)
        return 2
    device_type = struct.unpack(">I", media[0][2:6])[0]
    uniq = media[0][10:24].decode("latin-1")
    virtual = device_type == 200
    maker_pub = public_pem("TEST-ONLY-maker1.pem" if device_type in (3, 8) else "TEST-ONLY-maker0.pem")
    layout = 0 if device_type in (3, 8) else (2 if virtual else 1)
    c = Checker(tmp, args.legacy, not args.no_key_files, pool, args.engine)
    c.cert_cache = cert_cache
    check_fmem(c, entries)
    key_files = check_volumes(c, entries, uniq, maker_pub)
    check_documents(c, entries, uniq, maker_pub, virtual, key_files, layout)
    results = c.resolved()
    failed = 0
    for ok, check, entry in results:
        if not ok:
            failed += 1
            print("FAIL %s %s" % (check, entry))
        elif args.all:
            print("ok %s %s" % (check, entry))
    print("checks: %d passed, %d failed" % (len(results) - failed, failed))
    return 0


if __name__ == "__main__":
    sys.exit(main())
