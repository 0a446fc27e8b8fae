#!/usr/bin/env python3
"""A device side of FSP over device frames, independent of the C++ codecs.

Standard library only. It listens on 127.0.0.1 (the port is printed first),
speaks cash-register frames (--cash, command 3990) or printer text frames
(--printer, command "svc"), takes each FSP request out of its first request
frame, forwards it as one datagram to a UDP FSP server (--forward PORT) and
returns the reply in chunks of --chunk hex characters (0: one chunk), one per
follow-up frame. --selftest checks the worked example frames.
"""
import argparse
import binascii
import os
import select
import socket
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'proto-travek-cash', 'tests'))
import cash_peer  # noqa: E402  the project's one Python cash-frame codec

STX, ETX, TAB = 0x02, 0x03, 0x09


def crc(data):
    return binascii.crc_hqx(bytes(data), 0)


# ---- printer text frame -----------------------------------------------------

def text_encode(command, token, fields, error=0):
    text = command.encode('latin-1') + b'\t@%04d' % (token % 10000)
    if error > 0:
        text += b'\t?%d' % error
    for name, value in fields:
        text += b'\t' + name.encode('latin-1') + value.encode('latin-1')
    text += b'\t'
    return bytes([STX]) + text + b'#%04X' % crc(text) + bytes([ETX])


def text_decode(frame):
    """Returns (command, token, error, fields, crc_ok); raises ValueError when unreadable."""
    if len(frame) < 9:
        raise ValueError('short')
    content = frame[1:-1] if frame[0] == STX and frame[-1] == ETX else frame
    if b'\0' in content:
        content = content[:content.index(b'\0')]
    hash_at = content.rfind(b'#')
    covered, expected = content, 0
    if hash_at >= 1:
        covered = content[:hash_at]
        expected = int(content[hash_at + 1:hash_at + 5] or b'0', 16)
    crc_ok = crc(covered) == expected
    command, token, error, fields = None, -1, 0, []
    for part in content.split(b'\t'):
        if not part:
            continue
        first = part[:1]
        if first == b'@':
            token = int(part[1:] or b'0')
        elif first == b'?':
            error = int(part[1:] or b'0') & 0xFFFF
        elif first == b'#':
            continue
        elif command is None:
            command = part.decode('latin-1')
        elif len(part) < 2:
            raise ValueError('field without a name')
        else:
            fields.append((part[:2].decode('latin-1'), part[2:].decode('latin-1')))
    return command, token, error, fields, crc_ok


def text_cut(buf):
    frames = []
    while True:
        end = buf.find(bytes([ETX]))
        if end < 0:
            start = buf.rfind(bytes([STX]))
            return frames, (buf[start:] if start >= 0 else buf)
        start = buf.rfind(bytes([STX]), 0, end)
        if start >= 0:
            frames.append(bytes(buf[start:end + 1]))
        buf = buf[end + 1:]


# ---- one request frame, either kind ------------------------------------------

def read_request(frame, cash):
    """(token, flags, data) of a request frame; raises ValueError when it is not one."""
    if cash:
        d = cash_peer.decode(frame, cash_peer.Key(), True)
        if not d['crc'] or d['code'] != 3990 or len(d['fields']) != 3:
            raise ValueError('not an FSP request frame')
        return d['token'] & 0xFFFF, d['fields'][1][1], d['fields'][2][1]
    command, token, _error, fields, crc_ok = text_decode(frame)
    names = dict(fields)
    if not crc_ok or command != 'svc' or 'fl' not in names or 'da' not in names:
        raise ValueError('not an FSP request frame')
    return token, int(names['fl']), names['da']


def reply_frame(cash, token, flags, chunk):
    if cash:
        return cash_peer.encode(0, token, 3990, [['B', 1], ['B', flags], ['S', chunk]], cash_peer.Key(), False)
    return text_encode('svc', token, [('fl', str(flags)), ('da', chunk)])


def request_frame(cash, token, first, hex_text):
    if cash:
        return cash_peer.encode(0, token, 3990, [['B', 1], ['B', 3 if first else 0], ['S', hex_text]],
                                cash_peer.Key(), True)
    return text_encode('svc', token, [('id', '1'), ('fl', '3' if first else '0'), ('da', hex_text)])


def serve(cash, forward, chunk):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.connect(('127.0.0.1', forward))
        buf, chunks, expected = b'', [], -1
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    break
                buf += data
                frames, buf = (cash_peer.cut_frames(buf) if cash else text_cut(buf))
                for frame in frames:
                    try:
                        token, flags, hex_text = read_request(frame, cash)
                    except (ValueError, IndexError, KeyError):
                        continue
                    if flags == 3:
                        udp.send(bytes.fromhex(hex_text))
                        ready, _, _ = select.select([udp], [], [], 3)
                        if not ready:
                            chunks = []
                            continue
                        reply = udp.recv(4096).hex()
                        step = chunk if chunk > 0 else len(reply)
                        chunks = [reply[i:i + step] for i in range(0, len(reply), step)]
                    elif flags != 0 or token != expected or hex_text or not chunks:
                        continue
                    expected = (token + 1) % 10000
                    piece = chunks.pop(0)
                    conn.sendall(reply_frame(cash, token, 0 if chunks else 2, piece))
        udp.close()


def selftest():
    bye = '4a5600000000000000000000'
    first = request_frame(False, 12, True, bye)
    assert first == b'\x02svc\t@0012\tid1\tfl3\tda' + bye.encode() + b'\t#DC93\x03', first
    follow = request_frame(False, 13, False, '')
    assert follow == b'\x02svc\t@0013\tid1\tfl0\tda\t#F846\x03', follow
    # The cash frame's length word counts the field bytes as sent; FSP fields never hold 0x10.
    cash = request_frame(True, 16, True, bye)
    assert len(cash) == 49, len(cash)
    assert cash[:20] == bytes.fromhex('1002000010100000002e00030096 0f42014203 53'.replace(' ', '')), cash.hex()
    assert cash[-5:] == bytes.fromhex('0070e91003'), cash.hex()
    token, flags, data = read_request(cash, True)
    assert (token, flags, data) == (16, 3, bye)
    assert text_decode(first)[:2] == ('svc', 12)
    _cmd, _tok, error, _fields, ok = text_decode(text_encode('svc', 3, [], error=5))
    assert error == 5 and ok
    print('selftest ok')
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--cash', action='store_true')
    ap.add_argument('--printer', action='store_true')
    ap.add_argument('--forward', type=int)
    ap.add_argument('--chunk', type=int, default=0)
    ap.add_argument('--selftest', action='store_true')
    args = ap.parse_args()
    if args.selftest:
        return selftest()
    if args.cash == args.printer or not args.forward:
        ap.print_help()
        return 2
    try:
        serve(args.cash, args.forward, args.chunk)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == '__main__':
    sys.exit(main())
