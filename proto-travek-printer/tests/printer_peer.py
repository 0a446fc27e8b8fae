#!/usr/bin/env python3
"""A fiscal printer for tests.

Standard library only. Its text-frame codec is the project's one Python codec
of this frame, in fsp/tests/svc_proxy.py (CRC binascii.crc_hqx(data, 0));
this script adds how the library reads a reply (read_reply).

Modes:
  --selftest       check the CRC and the worked example frames
  --tcp            play a printer on 127.0.0.1 (ephemeral port, printed first)
  --serial PATH    play a printer on a (pseudo-)terminal in raw mode ("ready" printed first)
Both print "RX <hex>" for every frame received. --script takes JSON: per
command as sent, {"values": [[name, value], ...]}, {"error": n} ("?n"),
{"err": n} (an "ERR" reply), {"rename": "cmd"} or {"silent": true}. Without
a script entry "sdev" answers ds/qe/cp, "sprn" answers pr, and any other
command repeats its parameters as values. Lines "ds 5", "pr 3", "qe 1" or
"cp 0" on stdin change the status values; the end of stdin ends the peer.
"""
import argparse
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'fsp', 'tests'))
from svc_proxy import crc, text_cut, text_decode, text_encode  # noqa: E402  the one Python codec

STX, ETX = 0x02, 0x03


def read_reply(frame):
    """A reply as the library reads it: command, token and values, with the
    pseudo values "cm" (first) and "!error" (last) of an error reply."""
    command, token, error, fields, crc_ok = text_decode(frame)
    values = [list(f) for f in fields]
    if error > 0:
        if command != 'ERR':
            values.insert(0, ['cm', command])
            command = 'ERR'
            values.append(['!error', str(0x430000 + error)])
        else:
            values.append(['!error', str(0x440000 + error)])
    return {'command': command, 'token': token, 'values': values, 'crc': crc_ok}


def h(text):
    return bytes([STX]) + text.encode('latin-1') + bytes([ETX])


VECTORS_OUT = [
    ('request', 'C', 12, [['AB', 'V']], 'C\t@0012\tABV\t#D155'),
    ('status', '!sdev', 12, [], '!sdev\t@0012\t#9621'),
    ('repeat', 'rpt', 12, [], 'rpt\t@0012\t#7421'),
]

VECTORS_IN = [
    ('sdev', 'sdev\t@0012\tds5\tqe0\t#BF5D', 'sdev', [['ds', '5'], ['qe', '0']]),
    ('error', 'C\t@0012\t?5\t#0A42', 'ERR', [['cm', 'C'], ['!error', '4390917']]),
    ('ERR', 'ERR\t@0012\t?3\t#DB74', 'ERR', [['!error', '4456451']]),
]


def selftest():
    failures = 0
    if crc(b'123456789') != 0x31C3:
        print('crc mismatch')
        failures += 1
    for name, command, token, fields, expected in VECTORS_OUT:
        got = text_encode(command, token, fields)
        if got != h(expected):
            print('%s: %r != %r' % (name, got, expected))
            failures += 1
        d = text_decode(got)
        if d[0] != command or d[1] != token or [list(f) for f in d[3]] != fields or not d[4]:
            print('%s: does not read back: %s' % (name, d))
            failures += 1
    for name, frame, command, values in VECTORS_IN:
        r = read_reply(h(frame))
        if r['command'] != command or r['values'] != values or r['token'] != 12 or not r['crc']:
            print('%s: %s' % (name, r))
            failures += 1
    covered = 'C\t@0012\t?5\tab1\t'
    mixed = read_reply(h(covered + '#%04X' % crc(covered.encode())))
    if mixed['values'] != [['cm', 'C'], ['ab', '1'], ['!error', '4390917']]:
        print('error reply with values: %s' % mixed)
        failures += 1
    lower = read_reply(h('sdev\t@0012\tds5\tqe0\t#bf5d'))
    if not lower['crc']:
        print('lower-case CRC digits refused')
        failures += 1
    frames, rest = text_cut(b'noise\x03' + h('A') + b'xx' + h('B') + b'\x02part')
    if frames != [h('A'), h('B')] or rest != b'\x02part':
        print('cut: %r %r' % (frames, rest))
        failures += 1
    print('selftest: %s' % ('ok' if failures == 0 else '%d failures' % failures))
    return 0 if failures == 0 else 1


class Printer:
    def __init__(self, script):
        self.script = script
        self.status = {'ds': '0', 'qe': '0', 'cp': '0', 'pr': '0'}

    def status_line(self, line):
        parts = line.split()
        if len(parts) == 2 and parts[0] in self.status:
            self.status[parts[0]] = parts[1]
            print('status %s %s' % (parts[0], parts[1]), flush=True)

    def read_stdin(self):
        """Takes what stdin holds; False at its end. Read unbuffered, so
        select() sees every line that has not been taken."""
        import os
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            return False
        self.pending = getattr(self, 'pending', b'') + data
        while b'\n' in self.pending:
            line, self.pending = self.pending.split(b'\n', 1)
            self.status_line(line.decode('latin-1'))
        return True

    def respond(self, frame):
        print('RX ' + frame.hex(), flush=True)
        try:
            sent, token, _error, fields, crc_ok = text_decode(frame)
        except ValueError as e:
            print('unreadable %s' % e, flush=True)
            return b''
        if not crc_ok or sent is None:
            return b''
        command = sent[1:] if sent.startswith('!') else sent
        rule = self.script.get(sent, {})
        if rule.get('silent'):
            return b''
        if 'error' in rule:
            return text_encode(command, token, [], error=int(rule['error']))
        if 'err' in rule:
            return text_encode('ERR', token, [], error=int(rule['err']))
        if 'values' in rule:
            fields = rule['values']
        elif command == 'sdev':
            fields = [[k, self.status[k]] for k in ('ds', 'qe', 'cp')]
        elif command == 'sprn':
            fields = [['pr', self.status['pr']]]
        return text_encode(rule.get('rename', command), token, fields)


def serve_serial(path, printer):
    import os
    import select
    import tty
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    print('ready', flush=True)
    buf = b''
    while True:
        ready, _, _ = select.select([fd, sys.stdin], [], [], 30)
        if sys.stdin in ready and not printer.read_stdin():
            return 0
        if fd not in ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            return 0
        if not data:
            return 0
        frames, buf = text_cut(buf + data)
        for f in frames:
            out = printer.respond(f)
            if out:
                os.write(fd, out)


def serve_tcp(printer):
    import select
    import socket
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.bind(('127.0.0.1', 0))
    srv.listen(1)
    print(srv.getsockname()[1], flush=True)
    conns = []
    bufs = {}
    while True:
        ready, _, _ = select.select([srv, sys.stdin] + conns, [], [], 30)
        if sys.stdin in ready and not printer.read_stdin():
            return 0
        if srv in ready:
            conn, _ = srv.accept()
            conns.append(conn)
            bufs[conn] = b''
        for conn in [c for c in conns if c in ready]:
            data = conn.recv(65536)
            if not data:
                conns.remove(conn)
                conn.close()
                continue
            frames, bufs[conn] = text_cut(bufs[conn] + data)
            for f in frames:
                out = printer.respond(f)
                if out:
                    conn.sendall(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--selftest', action='store_true')
    ap.add_argument('--tcp', action='store_true')
    ap.add_argument('--serial')
    ap.add_argument('--script', default='{}')
    args = ap.parse_args()
    if args.selftest:
        return selftest()
    printer = Printer(json.loads(args.script))
    if args.tcp:
        return serve_tcp(printer)
    if args.serial:
        return serve_serial(args.serial, printer)
    ap.print_help()
    return 2


if __name__ == '__main__':
    sys.exit(main())
