/*
 * Turns request datagrams into reply packets, and keeps the per-client state that decides between
 * a fresh reply, a cached one and silence. admit() checks, parses and counts a datagram; answer()
 * then matches the faults, picks the cached reply or builds one through reply(), and applies the
 * faults to a copy. Folder listings are laid out by ListingWriter and cached by path until
 * setTree(). Nothing here takes a lock, so callers have to serialise the calls, as serve() does.
 */
#include "DeviceSimulatorCore.h"

namespace testkit {

namespace simfsp {

quint8 fold(quint32 sum)
{
    // Adds the high part of the sum to its low byte and keeps 8 bits: 0x1234 + 0x12 = 0x1246, so
    // 0x46.
    return quint8((sum + (sum >> 8)) & 0xFF);
}

static quint16 be16(const uchar *p)
{
    return quint16((p[0] << 8) | p[1]);
}

static quint32 be32(const uchar *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}

static QByteArray header(quint8 command, quint16 key, quint16 seq, quint16 len, quint32 pos)
{
    // Byte 1 is the checksum. It stays 0 until the encoders have summed the packet, so they need
    // not skip it.
    const char h[12] = {char(command), 0, char(key >> 8), char(key), char(seq >> 8), char(seq),
                        char(len >> 8), char(len), char(pos >> 24), char(pos >> 16), char(pos >> 8), char(pos)};
    return QByteArray(h, 12);
}

bool requestChecksumOk(const QByteArray &bytes)
{
    // A request's sum starts from its length, a reply's from 0. Command 0x4A with eleven zero
    // bytes sums to 12 + 74 = 86 and carries 0x56 as a request, but 0x4A as a reply.
    quint32 sum = quint32(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        sum += i == 1 ? 0 : uchar(bytes.at(i));
    return bytes.size() >= 2 && fold(sum) == uchar(bytes.at(1));
}

QByteArray encodeReply(quint8 command, quint16 key, quint16 seq, quint32 pos, const QByteArray &data)
{
    QByteArray out = header(command, key, seq, quint16(data.size()), pos) + data;
    quint32 sum = 0;
    for (int i = 0; i < out.size(); ++i)
        sum += uchar(out.at(i));
    out[1] = char(fold(sum));
    return out;
}

QByteArray encodeRequest(quint8 command, quint16 key, quint16 seq, quint32 pos, const QByteArray &data)
{
    QByteArray out = header(command, key, seq, quint16(data.size()), pos) + data;
    quint32 sum = quint32(out.size());
    for (int i = 0; i < out.size(); ++i)
        sum += uchar(out.at(i));
    out[1] = char(fold(sum));
    return out;
}

bool decodeReply(const QByteArray &bytes, Reply &reply)
{
    // Reads the fields only: the checksum is not checked, bytes past the stated length are
    // ignored, and `reply` is untouched on failure.
    if (bytes.size() < 12)
        return false;
    const auto *u = reinterpret_cast<const uchar *>(bytes.constData());
    const quint16 len = be16(u + 6);
    if (len > bytes.size() - 12)
        return false;
    reply.command = u[0];
    reply.key = be16(u + 2);
    reply.seq = be16(u + 4);
    reply.pos = be32(u + 8);
    reply.data = bytes.mid(12, len);
    return true;
}

} // namespace simfsp

namespace {

constexpr quint8 CmdError = 0x40;
constexpr quint8 CmdDir = 0x41;
constexpr quint8 CmdFile = 0x42;
constexpr quint8 CmdBye = 0x4A;
constexpr quint8 CmdStat = 0x4D;

QByteArray be32Bytes(quint32 v)
{
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

QByteArray errorText(const char *text)
{
    return QByteArray(text) + '\0';
}

QByteArray slice(const QByteArray &bytes, quint32 pos, int block)
{
    // Compared as 64 bits, because a position above 2^31 would turn negative as an int. Empty data
    // marks the end: a 2500-byte file in blocks of 1024 gives 452 bytes at 2048 and none at 2500.
    if (qint64(pos) >= bytes.size())
        return {};
    return bytes.mid(int(pos), block);
}

QByteArray entryBytes(quint32 mtime, quint32 size, quint8 type, const QByteArray &name)
{
    return be32Bytes(mtime) + be32Bytes(size) + char(type) + name + '\0';
}

// Lays entries into slots of the padded block size, each holding one block of
// at most `block` bytes: no entry straddles a block, an unusable rest of at
// least a header is marked "skip to the next block", and the end record
// closes the stream.
class ListingWriter
{
public:
    // Rounds the block up to a multiple of 4: a block of 18 gets slots of 20.
    explicit ListingWriter(int block) : m_block(block), m_slot((block + 3) & ~3) {}

    void add(const QByteArray &entry)
    {
        if (entry.size() > m_block)
            return; // can never fit a block of this size
        advanceSlot();
        // With a block of 32, a 14-byte entry is padded to 16. An 18-byte one would then end at
        // 34, so the rest is closed off and it starts at 32.
        if (m_out.size() + entry.size() > m_slotStart + m_block)
            nextBlock();
        m_out += entry;
        while (m_out.size() % 4)
            m_out += '\0';
    }

    QByteArray finish()
    {
        // The end record is nine zero bytes, an entry header without the name's NUL. It goes
        // through add() and so obeys the block rule too.
        add(entryBytes(0, 0, 0, {}).left(9));
        return m_out;
    }

private:
    void advanceSlot()
    {
        while (m_out.size() >= m_slotStart + m_slot)
            m_slotStart += m_slot;
    }

    void nextBlock()
    {
        const int rest = m_slotStart + m_block - m_out.size();
        if (rest >= 9) {
            m_out += QByteArray(8, '\0');
            m_out += char(0x2A);
        }
        m_out += QByteArray(m_slotStart + m_slot - m_out.size(), '\0');
        m_slotStart += m_slot;
    }

    int m_block;
    int m_slot;
    int m_slotStart = 0;
    QByteArray m_out;
};

} // namespace

SimCore::SimCore(SimTree t, const SimOptions &o) : tree(std::move(t)), options(o), m_keys(o.keySeed)
{
}

void SimCore::setTree(SimTree t)
{
    tree = std::move(t);
    // Cached streams describe the old tree and would go on being served. Client keys and cached
    // replies are kept, so sessions continue.
    m_listings.clear();
}

void SimCore::resetCounters()
{
    perCommand.clear();
    perPath.clear();
    total = duplicates = dropped = 0;
    log.clear();
}

bool SimCore::admit(const QByteArray &datagram, quint16 sourcePort, SimRequest &request)
{
    const int n = datagram.size();
    // At most 12 header and 1024 data bytes. Anything dropped here is missing from total and the
    // log, whereas a stale key dropped by answer() has already been counted.
    if (n < 12 || n > 1036 || !simfsp::requestChecksumOk(datagram)) {
        ++dropped;
        return false;
    }
    const auto *u = reinterpret_cast<const uchar *>(datagram.constData());
    const int len = (u[6] << 8) | u[7];
    if (len > n - 12) {
        ++dropped;
        return false;
    }
    request.command = u[0];
    request.key = quint16((u[2] << 8) | u[3]);
    request.seq = quint16((u[4] << 8) | u[5]);
    request.pos = (quint32(u[8]) << 24) | (quint32(u[9]) << 16) | (quint32(u[10]) << 8) | u[11];
    request.data = datagram.mid(12, len); // extra bytes are ignored
    QByteArray name = request.data;
    // The name ends at the first NUL or newline. What follows the newline is the password, which
    // reply() reads from request.data.
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    const int newline = name.indexOf('\n');
    if (newline >= 0)
        name.truncate(newline);
    request.path = SimTree::normalise(QString::fromLatin1(name));
    request.sourcePort = sourcePort;

    ++total;
    ++perCommand[request.command];
    ++perPath[request.path];
    if (options.keepLog)
        log.append(request);
    return true;
}

QVector<SimFault> SimCore::matchFaults(const SimRequest &request)
{
    QVector<SimFault> hit;
    for (FaultState &f : faults) {
        if (f.fault.command != 0 && f.fault.command != request.command)
            continue;
        if (!f.fault.path.isEmpty() && SimTree::normalise(f.fault.path) != request.path)
            continue;
        // Counted for each matching request, resends included, even if another fault drops it.
        // With `at` 3 and `times` 2 the fault hits while seen is 3 or 4, as 3 + 2 = 5 is the first
        // value past the range.
        ++f.seen;
        const bool started = f.seen >= f.fault.at;
        const bool within = f.fault.times == 0 || f.seen < f.fault.at + quint64(f.fault.times);
        if (started && within)
            hit.append(f.fault);
    }
    return hit;
}

QByteArray SimCore::listing(const QString &dir)
{
    auto it = m_listings.constFind(dir);
    if (it != m_listings.cend())
        return *it;
    ListingWriter writer(qBound(16, options.listingBlock, 1024));
    if (options.dotEntries) {
        writer.add(entryBytes(0, 0, 2, "."));
        writer.add(entryBytes(0, 0, 2, ".."));
    }
    for (const auto &child : tree.children(dir)) {
        const SimTree::Node &n = child.second;
        // A listed size changes only what is announced here and by CmdStat; CmdFile still serves
        // the real bytes.
        const quint32 size = n.listedSize >= 0 ? quint32(n.listedSize) : (n.dir ? 0 : quint32(n.bytes.size()));
        writer.add(entryBytes(n.mtime, size, n.dir ? 2 : 1, child.first.toLatin1()));
    }
    for (const SimTree::ListedOnly &extra : tree.listedOnly(dir))
        writer.add(entryBytes(extra.mtime, extra.size, extra.type, extra.name));
    const QByteArray stream = writer.finish();
    m_listings.insert(dir, stream);
    return stream;
}

quint8 SimCore::reply(const SimRequest &request, QByteArray &data)
{
    if (!options.password.isEmpty() && request.command != CmdBye) {
        const int nul = request.data.indexOf('\0');
        const QByteArray text = nul >= 0 ? request.data.left(nul) : request.data;
        const int newline = text.indexOf('\n');
        if (newline < 0 || text.mid(newline + 1) != options.password) {
            data = errorText("Permission denied");
            return CmdError;
        }
    }
    const SimTree::Node *node = tree.node(request.path);
    switch (request.command) {
    case CmdDir:
        if (tree.listingRefused(request.path)) {
            data = errorText("Listing refused");
            return CmdError;
        }
        if (tree.hasRawListing(request.path)) {
            data = slice(tree.rawListing(request.path), request.pos, qBound(16, options.listingBlock, 1024));
            return CmdDir;
        }
        if (!node || !node->dir) {
            data = errorText("No such directory");
            return CmdError;
        }
        data = slice(listing(request.path), request.pos, qBound(16, options.listingBlock, 1024));
        return CmdDir;
    case CmdFile:
        if (!node || node->dir) {
            data = errorText("No such file");
            return CmdError;
        }
        data = slice(node->bytes, request.pos, qBound(1, options.fileBlock, 1024));
        return CmdFile;
    case CmdStat:
        if (!node) {
            // A missing path is no error here: nine zero bytes are sent, so the type is 0 where
            // files have 1 and folders 2.
            data = QByteArray(9, '\0');
        } else {
            const quint32 size = node->listedSize >= 0 ? quint32(node->listedSize)
                                                       : (node->dir ? 0 : quint32(node->bytes.size()));
            data = be32Bytes(node->mtime) + be32Bytes(size) + char(node->dir ? 2 : 1);
        }
        return CmdStat;
    default:
        data.clear();
        return request.command;
    }
}

QVector<Outgoing> SimCore::answer(const SimRequest &request, quint64 clientId)
{
    // Faults that drop the request act before any client state changes, so a resend is handled as
    // new. DropReply acts after the reply is cached, so its resend is answered as a duplicate.
    activeFaults = matchFaults(request);
    for (const SimFault &f : activeFaults) {
        if (f.kind == SimFault::DropRequest || f.kind == SimFault::Silence)
            return {};
    }

    Client &client = m_clients[clientId];
    QByteArray proper;
    // A resend repeats the last key and sequence. It has to be recognised before the key check,
    // because its key is already outdated: a client that sent key 0 and was issued K must use K
    // next, yet a repeat with key 0 still gets the cached reply. Command and position are not
    // compared.
    if (client.known && !client.cached.isEmpty() && request.key == client.lastKey && request.seq == client.lastSeq) {
        ++duplicates;
        proper = client.cached;
    } else if (options.strictKeys && client.known && request.key != client.issuedKey) {
        ++dropped;
        return {};
    } else {
        // Drawn only for fresh replies, so duplicates do not shift the seeded key series. A
        // client's first request is accepted with any key.
        const quint16 key = quint16(m_keys() & 0xFFFF);
        QByteArray data;
        const quint8 command = reply(request, data);
        proper = simfsp::encodeReply(command, key, request.seq, request.pos, data);
        client.previous = client.cached;
        client.cached = proper;
        client.lastKey = request.key;
        client.lastSeq = request.seq;
        client.issuedKey = key;
        client.known = true;
    }
    // Copied out first, since erasing the client leaves the reference dangling. After CmdBye a
    // resend counts as a new client.
    const QByteArray previous = client.previous;
    if (request.command == CmdBye)
        m_clients.erase(clientId);

    // Faults change what is sent, never what is cached.
    simfsp::Reply r;
    // Faults edit the decoded fields and set rebuilt, so that encodeReply() gives the altered
    // reply a valid checksum. Without an edit the cached bytes are taken as they are.
    simfsp::decodeReply(proper, r);
    bool rebuilt = false;
    Outgoing main;
    int copies = 1;
    QVector<Outgoing> before;
    int truncateTo = -1;
    int padTo = -1;
    bool corrupt = false;
    for (const SimFault &f : activeFaults) {
        switch (f.kind) {
        case SimFault::DropReply: copies = 0; break;
        case SimFault::DuplicateReply: copies = 2; break;
        case SimFault::StaleReplyFirst:
            before.append({previous.isEmpty() ? simfsp::encodeReply(r.command, r.key, quint16(r.seq ^ 0x8000), r.pos, r.data)
                                              : previous,
                           0, false});
            break;
        case SimFault::ForeignSourcePort: {
            main.foreign = true;
            r.key = quint16(r.key ^ 0x5A5A); // a forged key the client must never take
            rebuilt = true;
            break;
        }
        case SimFault::CorruptChecksum: corrupt = true; break;
        case SimFault::ErrorReply:
            r.command = CmdError;
            r.data = errorText("Simulated error");
            rebuilt = true;
            break;
        case SimFault::SequenceOffset: r.seq = quint16(r.seq + f.value); rebuilt = true; break;
        case SimFault::WrongPosition: r.pos += quint32(f.value ? f.value : 1); rebuilt = true; break;
        case SimFault::Truncate: truncateTo = f.value; break;
        case SimFault::Oversize: padTo = f.value; break;
        case SimFault::Delay: main.delayMs += f.value; break;
        case SimFault::ShortBlock:
            if ((r.command == CmdFile || r.command == CmdStat) && !r.data.isEmpty()) {
                // The result is always shorter than the data: for 1024 bytes, value 0 gives 512
                // and 2000 gives 1023.
                r.data.truncate(f.value > 0 ? qMin(f.value, r.data.size() - 1) : r.data.size() / 2);
                rebuilt = true;
            }
            break;
        case SimFault::ErrorPastEof:
            if (r.command == CmdFile && r.data.isEmpty()) {
                r.command = CmdError;
                r.data = errorText("Read past end");
                rebuilt = true;
            }
            break;
        default:
            break; // kinds of the TCP fronts
        }
    }
    main.bytes = rebuilt ? simfsp::encodeReply(r.command, r.key, r.seq, r.pos, r.data) : proper;
    // Corruption comes before truncation, which may cut byte 1 away. Padding zeros add nothing to
    // a reply's sum, so Oversize alone keeps the checksum valid, and the length field still gives
    // the real data size.
    if (corrupt)
        main.bytes[1] = char(main.bytes.at(1) ^ 0xFF);
    if (truncateTo >= 0)
        main.bytes.truncate(truncateTo);
    if (padTo > main.bytes.size())
        main.bytes.append(QByteArray(padTo - main.bytes.size(), '\0'));
    // Latency adds to a Delay fault: 20 and 300 give 320 ms. Of two copies, each waits that long;
    // packets in `before` have no delay.
    main.delayMs += options.replyLatencyMs;

    QVector<Outgoing> out = before;
    for (int i = 0; i < copies; ++i)
        out.append(main);
    // A foreign reply stands alone: the device's own answer comes with the resend.
    return out;
}

} // namespace testkit
