#!/usr/bin/env python3
"""Checks one device folder after a readout, with independent readers only:
python's zipfile for "cache", the sqlite3 program for "documents.db", jq for
"device.json". Prints one problem per line and exits 1 when there is any.

  readout_check.py FOLDER [--tree DIR --volume N] [--complete] [--uniq U --type T]
  readout_check.py --digest FOLDER     (SHA-256 of the three files)
"""
import argparse
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import zipfile

DOC = re.compile(r'^[0-9]+/EJ0/DOC/[0-9]/[0-9]{2}/[0-9]{2}/[0-9]+\.BIN$')
FIRMWARE = {'FIRMWARE.DAT', 'FIRMWARE.OLD', 'FIRMWARE.ENC', 'FIRMWARE.NFE'}


def digest(folder):
    out = []
    for n in ('device.json', 'cache', 'documents.db'):
        p = os.path.join(folder, n)
        out.append('%s %s' % (n, hashlib.sha256(open(p, 'rb').read()).hexdigest() if os.path.isfile(p) else '-'))
    return '\n'.join(out)


def ut_time(info):
    """The modification time of the UT extra field (0x5455), else None."""
    extra = info.extra
    i = 0
    while i + 4 <= len(extra):
        tag, size = struct.unpack('<HH', extra[i:i + 4])
        body = extra[i + 4:i + 4 + size]
        if tag == 0x5455 and len(body) >= 5 and body[0] & 1:
            return struct.unpack('<I', body[1:5])[0]
        i += 4 + size
    return None


def served_files(tree):
    """Upper-cased device path -> (bytes, mtime) of the tree the device served."""
    files = {}
    for root, _, names in os.walk(tree):
        for n in names:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, tree).replace(os.sep, '/')
            files[rel.upper()] = (open(p, 'rb').read(), int(os.stat(p).st_mtime), n.upper())
    return files


def sql(folder, query):
    r = subprocess.run(['sqlite3', os.path.join(folder, 'documents.db'), query], capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.strip())
    return [line for line in r.stdout.splitlines() if line]


def check(a):
    problems = []
    folder = a.folder
    for root, _, names in os.walk(folder):
        for n in names:
            if n.endswith('.bak') or n.endswith('.part'):
                problems.append('leftover ' + n)
    try:
        z = zipfile.ZipFile(os.path.join(folder, 'cache'))
    except Exception as e:  # noqa: BLE001 - any reader failure is the finding
        return ['archive does not open: %s' % e]
    bad = z.testzip()
    if bad:
        problems.append('bad CRC: ' + bad)
    entries = {}
    for info in z.infolist():  # the last copy of a name wins, as in the project's reader
        entries[info.filename.upper()] = info
        if info.filename.startswith('/') or '..' in info.filename.split('/') or '' in info.filename.split('/'):
            problems.append('unsafe entry ' + info.filename)
        # An imported archive keeps what the export wrote beside the device's files.
        if info.filename not in ('mark', 'device.json', 'timestamps.json') and not (
                info.filename.startswith('FMEM/') or DOC.match(info.filename)
                or re.match(r'^[0-9]+/EJ0/', info.filename)):
            problems.append('entry outside the roots ' + info.filename)

    if a.tree:
        served = served_files(a.tree)
        prefix = '%d/' % a.volume
        for name, info in entries.items():
            if name.startswith('FMEM/'):
                key = name
            elif name.startswith(prefix):
                key = name[len(prefix):]
            else:
                continue
            if key not in served:
                problems.append('entry not served ' + name)
                continue
            data, mtime, _ = served[key]
            if hashlib.sha256(z.read(info)).digest() != hashlib.sha256(data).digest():
                problems.append('bytes differ ' + name)
            if not key.startswith('FMEM/') and ut_time(info) != mtime:
                problems.append('time differs %s %s %s' % (name, ut_time(info), mtime))
        if a.complete:
            for key, (_, _, base) in served.items():
                if base in FIRMWARE:
                    if (prefix + key if key.startswith('EJ0/') else key) in entries:
                        problems.append('firmware fetched ' + key)
                    continue
                name = prefix + key if key.startswith('EJ0/') else key
                if name not in entries:
                    problems.append('missing entry ' + name)

    try:
        if sql(folder, 'PRAGMA integrity_check;') != ['ok']:
            problems.append('integrity_check failed')
        paths = sql(folder, 'SELECT filepath FROM documents;')
        volumes = {int(v) for v in sql(folder, 'SELECT volumeno FROM documents GROUP BY volumeno HAVING count(*) > 1;')}
    except RuntimeError as e:
        return problems + ['index: %s' % e]
    for p in paths:
        if p not in {i.filename for i in entries.values()} or not DOC.match(p):
            problems.append('indexed path without entry ' + p)
    if len(paths) != len(set(paths)):
        problems.append('a path indexed twice')
    if a.complete:
        indexed = set(paths)
        for info in entries.values():
            if DOC.match(info.filename) and info.filename not in indexed:
                problems.append('entry not indexed ' + info.filename)

    r = subprocess.run(['jq', '-c', '{uniq, type, volids, fm, pm}', os.path.join(folder, 'device.json')],
                       capture_output=True, text=True)
    if r.returncode != 0:
        problems.append('device.json unreadable')
        return problems
    desc = json.loads(r.stdout)
    if a.uniq is not None and desc.get('uniq') != a.uniq:
        problems.append('uniq %r' % desc.get('uniq'))
    if a.type is not None and desc.get('type') != a.type:
        problems.append('type %r' % desc.get('type'))
    volids = set(desc.get('volids') or [])
    want = set(volumes)
    if a.volume is not None:
        want.add(a.volume)
    if not want <= volids:
        problems.append('volids %s lack %s' % (sorted(volids), sorted(want - volids)))
    if bool(desc.get('fm')) != ('FMEM/RECDATA.DAT' in entries):
        problems.append('fm %r' % desc.get('fm'))
    if bool(desc.get('pm')) != bool(volids):
        problems.append('pm %r' % desc.get('pm'))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument('folder')
    p.add_argument('--digest', action='store_true')
    p.add_argument('--tree')
    p.add_argument('--volume', type=int)
    p.add_argument('--complete', action='store_true')
    p.add_argument('--uniq')
    p.add_argument('--type', type=int)
    a = p.parse_args()
    if a.digest:
        print(digest(a.folder))
        return 0
    problems = check(a)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
