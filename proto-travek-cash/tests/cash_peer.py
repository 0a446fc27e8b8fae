#!/usr/bin/env python3
"""An independent codec of the cash-register frame, for cross-checks.

Standard library only. Modes:
  --selftest           check the CRC and the worked example frames
  --decode             read hex frames (one per line) sent by the host, print one JSON line each
  --encode             read JSON replies (one per line), print the device's hex frames
  --serial PATH        play a cash register on a (pseudo-)terminal, in raw mode; same replies as --tcp;
                       a line "xoff" on stdin sends XOFF (0x13) and silences it for good
  --tcp                play a cash register on 127.0.0.1 (ephemeral port, printed first);
                       prints "RX <hex>" for every frame received; command 900 makes it
                       announce scrambling (method 1, key "A55A") before completing
--method and --key (hex) give the scrambling state for both; a JSON input line
may carry its own "method" and "key" (and, for --decode, the "frame").
"""
import argparse
import binascii
import json
import struct
import sys

DLE, STX, ETX = 0x10, 0x02, 0x03
SIZES = {ord('B'): 1, ord('V'): 2, ord('L'): 4, ord('K'): 6, ord('N'): 6, ord('Q'): 7}


def crc(data):
    return binascii.crc_hqx(bytes(data), 0)


class Key:
    def __init__(self, method=0, key=b''):
        self.method = method
        k = bytes(key)
        if 0 in k:
            k = k[:k.index(0)]
        self.key = k

    def active(self, flags):
        return (flags & 1) and self.method in (1, 2) and len(self.key) > 0

    def run(self, data, forward, on):
        if not on:
            return bytes(data)
        out = bytearray()
        for i, b in enumerate(data):
            k = self.key[i % len(self.key)]
            if self.method == 1:
                out.append(b ^ k)
            elif forward:
                out.append((b + k) & 0xFF)
            else:
                out.append((b - k) & 0xFF)
        return bytes(out)


def stuff(data):
    out = bytearray()
    for b in data:
        out.append(b)
        if b == DLE:
            out.append(DLE)
    return bytes(out)


def field_bytes(fields):
    out = bytearray()
    for t, v in fields:
        out.append(ord(t))
        if t == 'B':
            out += struct.pack('<B', v)
        elif t == 'V':
            out += struct.pack('<H', v)
        elif t == 'L':
            out += struct.pack('<I', v)
        elif t in 'KNQ':
            out += bytes.fromhex(v)
        elif t == 'S':
            out += v.encode('latin-1') + b'\0'
    return bytes(out)


def encode(flags, token, code, fields, key, host_to_device):
    fb = field_bytes(fields)
    on = key.active(flags)
    cw = struct.pack('<H', code)
    if host_to_device:
        scr = key.run(fb + cw, True, on)
        fb, cw = scr[:len(fb)], scr[len(fb):]
    else:
        scr = key.run(cw + fb, True, on)
        cw, fb = scr[:2], scr[2:]
    body = struct.pack('<HIHH', flags, token, len(fb) + 16, len(fields)) + cw + fb
    body += struct.pack('<H', crc(body))
    return bytes([DLE, STX]) + stuff(body) + bytes([DLE, ETX])


def decode(frame, key, host_to_device):
    if len(frame) < 4 or frame[:2] != bytes([DLE, STX]) or frame[-2:] != bytes([DLE, ETX]):
        raise ValueError('no delimiters')
    body = bytearray()
    i = 2
    while i < len(frame) - 2:
        b = frame[i]
        if b == DLE:
            if frame[i + 1] != DLE:
                raise ValueError('bad stuffing')
            i += 1
        body.append(frame[i])
        i += 1
    if len(body) < 14:
        raise ValueError('short')
    flags, token, _length, count = struct.unpack('<HIHH', bytes(body[:10]))
    crc_ok = struct.unpack('<H', bytes(body[-2:]))[0] == crc(body[:-2])
    on = key.active(flags)
    raw_cw, raw_fields = bytes(body[10:12]), bytes(body[12:-2])
    if host_to_device:
        plain = key.run(raw_fields + raw_cw, False, on)
        fb, cw = plain[:-2], plain[-2:]
    else:
        plain = key.run(raw_cw + raw_fields, False, on)
        cw, fb = plain[:2], plain[2:]
    code = struct.unpack('<H', cw)[0]
    fields, p = [], 0
    for _ in range(count):
        t = fb[p]
        p += 1
        if t == ord('S'):
            z = fb.index(0, p)
            fields.append(['S', fb[p:z].decode('latin-1')])
            p = z + 1
        elif t in SIZES:
            v = fb[p:p + SIZES[t]]
            if len(v) != SIZES[t]:
                raise ValueError('field past the end')
            p += SIZES[t]
            if t == ord('B'):
                fields.append(['B', v[0]])
            elif t == ord('V'):
                fields.append(['V', struct.unpack('<H', v)[0]])
            elif t == ord('L'):
                fields.append(['L', struct.unpack('<I', v)[0]])
            else:
                fields.append([chr(t), v.hex()])
        else:
            raise ValueError('unknown type %d' % t)
    if p != len(fb):
        raise ValueError('bytes after the fields')
    return {'flags': flags, 'token': token, 'code': code, 'fields': fields, 'crc': crc_ok}


def h(s):
    return bytes.fromhex(s.replace(' ', ''))


VECTORS_OUT = [
    ('V1', 0, 0x110, 0x1010, [], Key(), '10 02 00 00 10 10 01 00 00 10 10 00 00 00 10 10 10 10 73 74 10 03'),
    ('V2', 0, 0x123, 501, [], Key(), '10 02 00 00 23 01 00 00 10 10 00 00 00 F5 01 70 85 10 03'),
    ('V3', 0, 7, 1234, [['B', 5], ['V', 0x1234], ['L', 0x10], ['K', '000000001250'], ['Q', '03000000001125'],
                        ['S', 'AB']], Key(),
     '10 02 00 00 07 00 00 00 2D 00 06 00 D2 04 42 05 56 34 12 4C 10 10 00 00 00 4B 00 00 00 00 12 50 51 03 00 00 '
     '00 00 11 25 53 41 42 00 D4 80 10 03'),
    ('V4', 1, 7, 1234, [['B', 5]], Key(1, b'\xA5\x5A'), '10 02 01 00 07 00 00 00 12 00 01 00 77 5E E7 5F 30 F0 10 03'),
]

VECTORS_IN = [
    ('R1', Key(), '10 02 00 00 23 01 00 00 10 10 00 00 00 01 00 54 4A 10 03', 1, []),
    ('R2', Key(), '10 02 00 00 23 01 00 00 1D 00 04 00 F5 01 42 01 56 02 00 4C 03 00 00 00 53 58 00 F0 66 10 03',
     501, [['B', 1], ['V', 2], ['L', 3], ['S', 'X']]),
    ('R3', Key(), '10 02 00 00 23 01 00 00 1C 00 04 00 00 00 56 F5 01 56 BE 0B 56 00 00 56 00 00 5C 66 10 03',
     0, [['V', 501], ['V', 3006], ['V', 0], ['V', 0]]),
    ('R4', Key(), '10 02 00 00 24 01 00 00 15 00 02 00 08 00 42 01 56 05 00 FA C4 10 03', 8, [['B', 1], ['V', 5]]),
    ('R5', Key(1, b'\xA5\x5A'), '10 02 01 00 23 01 00 00 12 00 01 00 50 5B E7 5F 9E C6 10 03', 501, [['B', 5]]),
    ('R6', Key(2, b'\xA5\x5A'), '10 02 01 00 23 01 00 00 12 00 01 00 9A 5B E7 5F 91 1D 10 03', 501, [['B', 5]]),
    ('R7', Key(), '10 02 00 00 00 02 00 00 18 00 02 00 03 00 42 01 53 41 35 35 41 00 23 FF 10 03', 3,
     [['B', 1], ['S', 'A55A']]),
]


def selftest():
    failures = 0
    if crc(b'123456789') != 0x31C3:
        print('crc mismatch')
        failures += 1
    for name, flags, token, code, fields, key, expected in VECTORS_OUT:
        got = encode(flags, token, code, fields, key, True)
        if got != h(expected):
            print('%s: %s != %s' % (name, got.hex(' '), expected))
            failures += 1
        d = decode(got, key, True)
        if d['code'] != code or d['token'] != token or d['fields'] != fields or not d['crc']:
            print('%s: does not read back: %s' % (name, d))
            failures += 1
    for name, key, frame, code, fields in VECTORS_IN:
        d = decode(h(frame), key, False)
        if d['code'] != code or d['fields'] != fields or not d['crc']:
            print('%s: %s' % (name, d))
            failures += 1
    print('selftest: %s' % ('ok' if failures == 0 else '%d failures' % failures))
    return 0 if failures == 0 else 1


def cut_frames(buf):
    """Cuts complete frames; returns (frames, rest)."""
    frames = []
    while True:
        dle, start, end = False, -1, -1
        for i, b in enumerate(buf):
            if b == DLE:
                dle = not dle
                continue
            if dle:
                if b == STX:
                    start = i - 1
                elif b == 0x18:
                    start = -1
                elif b == ETX:
                    end = i
                    break
            dle = False
        if end < 0:
            return frames, (buf[start:] if start > 0 else buf)
        if start >= 0:
            frames.append(bytes(buf[start:end + 1]))
        buf = buf[end + 1:]


def respond(f, key):
    """The device's answer to one request frame, and the key in force after it."""
    print('RX ' + f.hex(), flush=True)
    req = decode(f, key, True)
    tok, cmd = req['token'], req['code']
    flags = 1 if key.active(1) else 0
    out = encode(flags, tok, 1, [], key, False)
    if cmd == 900:
        out += h('10 02 00 00 00 02 00 00 18 00 02 00 03 00 42 01 53 41 35 35 41 00 23 FF 10 03')
        key = Key(1, b'\xA5\x5A')
        out += encode(1, tok, cmd, [], key, False)
    else:
        vals = [['B', 1], ['V', 2], ['L', 3], ['S', 'X']] + req['fields']
        out += encode(flags, tok, cmd, vals, key, False)
    return out, key


def serve_serial(path):
    import os
    import select
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    print('ready', flush=True)
    key, buf, silent = Key(), b'', False
    while True:
        ready, _, _ = select.select([fd, sys.stdin], [], [], 30)
        if sys.stdin in ready:
            line = sys.stdin.readline()
            if not line:
                return 0
            if line.strip() == 'xoff':
                # Stop the host's output and never answer again.
                os.write(fd, b'\x13')
                silent = True
                print('xoff', flush=True)
        if fd not in ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            return 0
        if not data:
            return 0
        frames, buf = cut_frames(buf + data)
        for f in frames:
            out, key = respond(f, key)
            if not silent:
                os.write(fd, out)


def serve_tcp():
    import select
    import socket
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(('127.0.0.1', 0))
    srv.listen(1)
    print(srv.getsockname()[1], flush=True)
    key = Key()
    while True:
        ready, _, _ = select.select([srv, sys.stdin], [], [], 30)
        if sys.stdin in ready and not sys.stdin.readline():
            return 0
        if srv not in ready:
            continue
        conn, _ = srv.accept()
        buf = b''
        while True:
            ready, _, _ = select.select([conn, sys.stdin], [], [], 30)
            if sys.stdin in ready and not sys.stdin.readline():
                return 0
            if conn not in ready:
                continue
            data = conn.recv(4096)
            if not data:
                break
            frames, buf = cut_frames(buf + data)
            for f in frames:
                out, key = respond(f, key)
                conn.sendall(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--selftest', action='store_true')
    ap.add_argument('--decode', action='store_true')
    ap.add_argument('--encode', action='store_true')
    ap.add_argument('--tcp', action='store_true')
    ap.add_argument('--serial')
    ap.add_argument('--method', type=int, default=0)
    ap.add_argument('--key', default='')
    args = ap.parse_args()
    key = Key(args.method, bytes.fromhex(args.key))
    if args.selftest:
        return selftest()
    if args.tcp:
        return serve_tcp()
    if args.serial:
        return serve_serial(args.serial)
    if args.decode:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            k, frame = key, line
            if line.startswith('{'):
                j = json.loads(line)
                k, frame = Key(j.get('method', 0), bytes.fromhex(j.get('key', ''))), j['frame']
            try:
                d = decode(h(frame), k, True)
                d['ok'] = True
            except (ValueError, IndexError, struct.error) as e:
                d = {'ok': False, 'error': str(e)}
            print(json.dumps(d), flush=True)
        return 0
    if args.encode:
        for line in sys.stdin:
            line = line.strip()
            if not line:
                continue
            r = json.loads(line)
            k = Key(r['method'], bytes.fromhex(r.get('key', ''))) if 'method' in r else key
            print(encode(r.get('flags', 0), r['token'], r['code'], r.get('fields', []), k, False).hex(),
                  flush=True)
        return 0
    ap.print_help()
    return 2


if __name__ == '__main__':
    sys.exit(main())
