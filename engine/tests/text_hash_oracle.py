#!/usr/bin/env python3
"""Recomputes, without any of the program's code, what the 2048-bit signatures of
a virtual device's journal documents cover, checks each signature with openssl,
and recomputes the document chains.

    text_hash_oracle.py --uniq UNIQ [--pubkey PEM] FOLDER

FOLDER holds the journal as a device cache lays it out ("<volume>/EJ0/DOC/...BIN").
One line per document, tab-separated:

    DOC <entry> <form> <sha256 hex or '-'> <source text or '-'>
        form: text (a hash source text), bytes (SHA-256 of the bytes before 't'),
              none (a receipt that is not cancelled: nothing)
    SIG <entry> OK|FAIL        (with --pubkey, documents outside receipts and invoices)
    BROKEN <file number>       (a chain link that does not hold)
"""
import argparse
import datetime
import hashlib
import os
import struct
import subprocess
import sys
import tempfile

EPOCH = datetime.datetime(2000, 1, 1, tzinfo=datetime.timezone.utc)
N_VIRTUAL = 64  # width of the factory number in a virtual device's fiscalisation record


def records(data):
    """(code, payload, header offset) of every record, in file order."""
    out = []
    pos = 0
    while pos + 6 <= len(data):
        code, length = struct.unpack('>HH', data[pos + 2:pos + 6])
        if length < 6:
            break
        out.append((code, data[pos + 6:pos + length], pos))
        pos += length
    return out


def first(recs, code):
    for c, payload, offset in recs:
        if c == code:
            return payload, offset
    return None, None


def text(raw):
    """Windows-1250 text up to the first NUL."""
    return raw.split(b'\0', 1)[0].decode('cp1250')


def u32(raw, offset):
    chunk = raw[offset:offset + 4].ljust(4, b'\0')
    return struct.unpack('>I', chunk)[0]


def zulu(seconds):
    moment = EPOCH + datetime.timedelta(seconds=seconds)
    return moment.strftime('%Y-%m-%dT%H:%M:%S') + '.000Z'


def bcd_amount(raw):
    """Six packed-BCD bytes as "<units><2 decimals>" without a comma."""
    digits = ''.join('%d%d' % (b >> 4, b & 15) for b in raw[:6])
    value = int(digits)
    if raw[0] > 0x49:  # ten's complement negative
        value -= 10 ** 12
    sign = '-' if value < 0 else ''
    value = abs(value)
    return '%s%d%02d' % (sign, value // 100, value % 100)


def json_text(recs):
    """The 0xC2 text: pieces of the code joined up to the one flagged last."""
    out = ''
    for code, payload, _ in recs:
        if code != 0xC2:
            continue
        out += text(payload[1:])
        if payload[:1] == b'\x01':
            break
    return out


def jpk_elements(recs):
    import json
    try:
        root = json.loads(json_text(recs))
        content = root['JPK']['content']
    except (ValueError, KeyError, TypeError):
        return []
    return [e for e in content if isinstance(e, dict)] if isinstance(content, list) else []


def a_fields(recs):
    a, _ = first(recs, ord('A'))
    if a is None:
        return None
    return {'kind': a[0], 'cancelled': a[2], 'date': zulu(u32(a, 7)), 'device': text(a[11:25]).replace(' ', '')}


def d_fields(recs):
    d, _ = first(recs, ord('D'))
    if d is None:
        return {'text': '', 'number': ''}
    return {'text': text(d[10:20]).strip(), 'number': str(u32(d, 5))}


def source(recs, file_no, uniq_raw):
    """(form, text) of the hash the document's 't' covers."""
    a = a_fields(recs)
    d = d_fields(recs)
    fiscal, _ = first(recs, ord('o'))
    if fiscal is None:
        fiscal, _ = first(recs, 0xD1)
    if fiscal is not None:
        if first(recs, 0xC2)[0] is None:
            return 'bytes', None
        n = N_VIRTUAL
        nip = text(fiscal[77 + n:87 + n]).strip()
        technician = text(fiscal[127 + n:137 + n]).strip()
        date, checksum = '', ''
        for e in jpk_elements(recs):
            r = e.get('rapFisk')
            if isinstance(r, dict) and 'dataFisk' in r and 'sumaZm' in r:
                date = r['dataFisk'] if isinstance(r['dataFisk'], str) else ''
                checksum = r['sumaZm'] if isinstance(r['sumaZm'], str) else ''
                break
        return 'text', nip + uniq_raw + date + checksum + technician
    if first(recs, ord('p'))[0] is not None or first(recs, ord('B'))[0] is not None:
        gross, tax = '', ''
        for e in jpk_elements(recs):
            r = e.get('rapDob')
            if isinstance(r, dict) and 'sprzedBrutto' in r and 'podatekNal' in r:
                gross, tax = str(int(r['sprzedBrutto'])), str(int(r['podatekNal']))
                break
        return 'text', d['text'] + uniq_raw + gross + tax + (a['date'] if a else '')
    if a is not None and a['kind'] == 2:
        return 'bytes', None
    if a is not None and a['kind'] == 1:
        if not a['cancelled']:
            return 'none', None
        s, _ = first(recs, ord('s'))
        total = bcd_amount(s[:6]) if s is not None else '000'
        return 'text', d['text'] + a['device'] + str(file_no) + total + a['date']
    if a is not None and first(recs, 0xC2)[0] is not None:
        return 'text', d['text'] + uniq_raw + d['number'] + a['date']
    return 'bytes', None


def chain_of(recs):
    if first(recs, ord('p'))[0] is not None or first(recs, ord('B'))[0] is not None:
        return 'daily', True
    a = a_fields(recs)
    if a is not None and a['kind'] in (1, 2) and first(recs, 0xB6)[0] is not None:
        name = ('receipts' if a['kind'] == 1 else 'invoices')
        return (name + '-cancelled', True) if a['cancelled'] else (name, False)
    return None, False


def openssl_verify(pubkey, digest, signature, work):
    digest_path = os.path.join(work, 'digest')
    sig_path = os.path.join(work, 'sig')
    with open(digest_path, 'wb') as f:
        f.write(digest)
    with open(sig_path, 'wb') as f:
        f.write(signature)
    r = subprocess.run(['openssl', 'pkeyutl', '-verify', '-pubin', '-inkey', pubkey, '-pkeyopt', 'digest:sha256',
                        '-in', digest_path, '-sigfile', sig_path], capture_output=True, text=True)
    return 'Signature Verified Successfully' in r.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--uniq', required=True)
    parser.add_argument('--pubkey')
    parser.add_argument('folder')
    args = parser.parse_args()
    uniq_raw = args.uniq.replace(' ', '')

    docs = []
    for root, _, names in os.walk(args.folder):
        for name in names:
            if name.endswith('.BIN') and '/EJ0/DOC' in root.replace(os.sep, '/'):
                path = os.path.join(root, name)
                entry = os.path.relpath(path, args.folder).replace(os.sep, '/')
                docs.append((int(name.split('.')[0]), entry, open(path, 'rb').read()))
    docs.sort()

    chains = {}
    with tempfile.TemporaryDirectory() as work:
        for file_no, entry, data in docs:
            recs = records(data)
            t, t_offset = first(recs, ord('t'))
            form, source_text = source(recs, file_no, uniq_raw)
            digest = None
            if form == 'text':
                digest = hashlib.sha256(source_text.encode('utf-8')).digest()
            elif form == 'bytes' and t is not None:
                digest = hashlib.sha256(data[:t_offset]).digest()
            print('DOC\t%s\t%s\t%s\t%s' % (entry, form, digest.hex() if digest else '-',
                                           source_text if source_text is not None else '-'))
            a = a_fields(recs)
            sale = a is not None and a['kind'] in (1, 2)
            if args.pubkey and not sale and t is not None and digest is not None:
                ok = openssl_verify(args.pubkey, digest, t, work)
                print('SIG\t%s\t%s' % (entry, 'OK' if ok else 'FAIL'))
            name, hash_linked = chain_of(recs)
            if name:
                prev_no = u32(first(recs, 0xB6)[0] or b'', 0)
                prev_sha = first(recs, 0xB7)[0]
                m = first(recs, ord('m'))[0] or b''
                chains.setdefault(name, []).append((file_no, prev_no, prev_sha, m, t or b'', hash_linked))

    by_number = {}
    for members in chains.values():
        for member in members:
            by_number[member[0]] = member
    for members in chains.values():
        for file_no, prev_no, prev_sha, m, t, hash_linked in members:
            if prev_no == 0:
                continue
            prev = by_number.get(prev_no)
            if prev is None:
                print('BROKEN\t%d' % file_no)
            elif hash_linked and hashlib.sha256(prev[3] + t).digest() != m:
                print('BROKEN\t%d' % file_no)
            elif not hash_linked and prev_sha != prev[3]:
                print('BROKEN\t%d' % file_no)
    return 0


if __name__ == '__main__':
    sys.exit(main())
