// libfsplib, an independent FSP client, confirms that the loopback device is
// a standard FSP server; the project's client reads the same tree alike.
#include "DeviceSimulator.h"
#include "DeviceSimulatorCore.h"
#include "FSPSession.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <fsplib.h>
}

using testkit::DeviceSimulator;
using testkit::SimTree;

namespace {

// What either client reports about one entry, in a common form so that the two listings can be
// compared. In type, 2 is a folder. The zero defaults are also what QMap::value returns for an
// unknown path.
struct Seen
{
    quint32 size = 0;
    quint32 mtime = 0;
    int type = 0;
};

SimTree fixture()
{
    SimTree t;
    int seed = 1;
    // The sizes sit around the 1024-byte block: empty, tiny, one below, exact, one above, two full
    // blocks, and two blocks with a 17-byte rest.
    for (int size : {0, 17, 1023, 1024, 1025, 2065, 2048}) {
        QByteArray b(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 131 + seed * 17) ^ (i >> 3));
        t.addFile(QString("EJ0/DOC/0/00/00/%1.BIN").arg(seed, 8, 10, QChar('0')), b, 1593835520u + quint32(seed));
        ++seed;
    }
    t.addFile("FMEM/ECR_DATA.DAT", "{\"d\":1}", 1600000000);
    // 2097155 bytes, so a read at 2097152 gets the last three. The packet test below uses that
    // position.
    t.addFile("FMEM/BIG.DAT", QByteArray(2 * 1024 * 1024 + 3, 'B'), 1600000001);
    t.addFile("EJ0/TRAVEK.DAT", QByteArray(300, 'T'), 1600000002);
    // files() does not name this folder, so only the listings can show that an empty folder is
    // served.
    t.addDir("EJ0/EMPTY", 1600000003);
    return t;
}

// Lists a folder recursively with libfsplib: path -> (size, time, type).
void libList(FSP_SESSION *s, const QString &dir, QMap<QString, Seen> &out)
{
    FSP_DIR *d = fsp_opendir(s, dir.toLatin1().constData());
    QVERIFY2(d, qPrintable(dir));
    FSP_RDENTRY entry;
    FSP_RDENTRY *result = nullptr;
    QStringList subdirs;
    // The end of the folder comes as a return of 0 with a null result, so both must be tested.
    while (fsp_readdir_native(d, &entry, &result) == 0 && result) {
        const QString name = QString::fromLatin1(entry.name);
        // Following "." would list the same folder again without end.
        if (name == "." || name == "..")
            continue;
        const QString path = dir.isEmpty() ? name : dir + "/" + name;
        out.insert(path, Seen{entry.size, entry.lastmod, entry.type});
        if (entry.type == FSP_RDTYPE_DIR)
            subdirs << path;
    }
    fsp_closedir(d);
    // Subfolders are visited after fsp_closedir, so one folder is open at a time however deep the
    // tree is.
    for (const QString &sub : subdirs)
        libList(s, sub, out);
}

// A failed open returns a marker text, which then fails the hash comparison in the caller.
// fsp_fread gives 0 at the end and on an error alike, so a file cut short is also caught there.
QByteArray libRead(FSP_SESSION *s, const QString &path)
{
    FSP_FILE *f = fsp_fopen(s, path.toLatin1().constData(), "rb");
    if (!f)
        return "<open failed>";
    QByteArray out;
    char buf[1500];
    for (;;) {
        const size_t n = fsp_fread(buf, 1, sizeof buf, f);
        if (n == 0)
            break;
        out.append(buf, int(n));
    }
    fsp_fclose(f);
    return out;
}

// Builds the same map as libList through the project's client. Nothing here skips "." or "..", so
// the client has to leave them out itself.
void sessionList(FSPSession &s, const QString &dir, QMap<QString, Seen> &out)
{
    std::vector<FSPEntry> entries;
    QCOMPARE(s.fsp_get_dirlisting(dir, entries), 0);
    for (const FSPEntry &e : entries) {
        const QString path = dir.isEmpty() ? e.name() : dir + "/" + e.name();
        out.insert(path, Seen{quint32(e.size()), e.rawTime(), e.type()});
        if (e.type() == 2)
            sessionList(s, path, out);
    }
}

bool operator==(const Seen &a, const Seen &b)
{
    return a.size == b.size && a.mtime == b.mtime && a.type == b.type;
}

} // namespace

class DevSimLibfsplibTest : public QObject
{
    Q_OBJECT

private slots:
    void libfsplibReadsTree();
    void duplicatesAndPacketsAreStandard();
};

// Works in two stages. libfsplib's listing, stat results and file bytes are checked against the
// tree that the device serves. They then become the reference for the project's client, so a
// difference in the second stage points to that client.
void DevSimLibfsplibTest::libfsplibReadsTree()
{
    const SimTree tree = fixture();
    DeviceSimulator sim(tree);
    const quint16 port = sim.start(DeviceSimulator::Front::Udp);
    QVERIFY(port);

    FSP_SESSION *s = fsp_open_session("127.0.0.1", port, nullptr);
    QVERIFY(s);
    s->timeout = 4000;
    QMap<QString, Seen> lib;
    libList(s, "", lib);
    QMap<QString, QByteArray> libBytes;
    for (const QString &path : tree.files()) {
        struct stat sb{};
        QCOMPARE(fsp_stat(s, path.toLatin1().constData(), &sb), 0);
        QCOMPARE(qint64(sb.st_size), qint64(tree.file(path).size()));
        QCOMPARE(quint32(sb.st_mtime), tree.node(path)->mtime);
        libBytes.insert(path, libRead(s, path));
        QCOMPARE(QCryptographicHash::hash(libBytes.value(path), QCryptographicHash::Sha256),
                 QCryptographicHash::hash(tree.file(path), QCryptographicHash::Sha256));
    }
    fsp_close_session(s);
    // Ten files and seven folders, so 17 entries. The exact count rules out extra entries, and the
    // loop below confirms that each file is among them.
    QCOMPARE(lib.size(), tree.files().size() + 7); // and the folders EJ0, EJ0/DOC/0/00/00 (4), EJ0/EMPTY, FMEM
    for (const QString &path : tree.files()) {
        QVERIFY2(lib.contains(path), qPrintable(path));
        QCOMPARE(lib.value(path).size, quint32(tree.file(path).size()));
        QCOMPARE(lib.value(path).mtime, tree.node(path)->mtime);
    }

    // The project's client sees the same listing and the same bytes.
    FSPSession session;
    QCOMPARE(session.open_session(2, sim.address(DeviceSimulator::Front::Udp), QString()), 0);
    QMap<QString, Seen> mine;
    sessionList(session, "", mine);
    // QMap keeps its keys sorted, so the order in which each client met the entries does not
    // matter. Equal keys also ensure that value() below finds a real entry and not the default.
    QCOMPARE(mine.keys(), lib.keys());
    for (auto it = mine.cbegin(); it != mine.cend(); ++it)
        QVERIFY2(it.value() == lib.value(it.key()), qPrintable(it.key()));
    for (const QString &path : tree.files()) {
        QByteArray got;
        QBuffer buffer(&got);
        buffer.open(QIODevice::WriteOnly);
        QCOMPARE(session.fsp_get_file(path, &buffer, path.startsWith("FMEM"), 0), 0);
        QCOMPARE(got, libBytes.value(path));
    }
}

// Sends hand-filled packets over a plain socket, with libfsplib used only to write and read them.
// This allows an exact repeat of a packet, and checks error replies as well as good ones.
void DevSimLibfsplibTest::duplicatesAndPacketsAreStandard()
{
    DeviceSimulator sim(fixture());
    const quint16 port = sim.start(DeviceSimulator::Front::Udp);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);

    // Sends one packet and waits up to two seconds for the answer. Silence and a failed recv both
    // give an empty array, as qMax turns -1 into a length of 0.
    auto exchange = [fd](const FSP_PKT &p) {
        char wire[FSP_MAXPACKET];
        const size_t n = fsp_pkt_write(&p, wire);
        ::send(fd, wire, n, 0);
        pollfd w{fd, POLLIN, 0};
        if (::poll(&w, 1, 2000) <= 0)
            return QByteArray();
        char buf[2048];
        const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
        return QByteArray(buf, int(qMax<ssize_t>(0, got)));
    };

    FSP_PKT p{};
    p.cmd = FSP_CC_GET_FILE;
    p.seq = 0x1230;
    const char name[] = "FMEM/BIG.DAT";
    // sizeof counts the closing NUL, so the length is 13 for the 12 characters, as FSP expects.
    p.len = sizeof name;
    memcpy(p.buf, name, sizeof name);
    const QByteArray first = exchange(p);
    // The packet is unchanged, with the same key and sequence, so the device must send the stored
    // reply again.
    const QByteArray again = exchange(p);
    QVERIFY(!first.isEmpty());
    QCOMPARE(again, first);
    QCOMPARE(sim.duplicates(), quint64(1));

    // Every reply the device gives passes libfsplib's reader.
    FSP_PKT reply{};
    QCOMPARE(fsp_pkt_read(&reply, first.constData(), size_t(first.size())), 0);
    quint16 key = reply.key;
    // Mixes good requests with missing names and a position beyond the end of the file. The loop
    // asks only that each gets a reply that parses, not whether it is an error. The bye must stay
    // last because it ends the session whose key the others pass on.
    const struct { unsigned char cmd; const char *path; unsigned pos; } asks[] = {
        {FSP_CC_GET_DIR, "", 0}, {FSP_CC_GET_DIR, "EJ0", 0}, {FSP_CC_GET_DIR, "NONE", 0},
        {FSP_CC_STAT, "FMEM/ECR_DATA.DAT", 0}, {FSP_CC_STAT, "NONE", 0}, {FSP_CC_GET_FILE, "NONE", 0},
        {FSP_CC_GET_FILE, "FMEM/BIG.DAT", 2097152}, {FSP_CC_GET_FILE, "FMEM/BIG.DAT", 4000000},
        {0x10, "", 0}, {FSP_CC_BYE, "", 0}};
    quint16 seq = 0x2000;
    for (const auto &a : asks) {
        FSP_PKT q{};
        q.cmd = a.cmd;
        q.key = key;
        q.seq = seq;
        seq = quint16(seq + 8);
        q.pos = a.pos;
        q.len = quint16(strlen(a.path) + 1);
        memcpy(q.buf, a.path, q.len);
        const QByteArray bytes = exchange(q);
        QVERIFY2(!bytes.isEmpty(), a.path);
        FSP_PKT r{};
        QCOMPARE(fsp_pkt_read(&r, bytes.constData(), size_t(bytes.size())), 0);
        // The device runs with its default options, so the next request must carry the key just
        // issued.
        key = r.key;
    }
    ::close(fd);
}

QTEST_GUILESS_MAIN(DevSimLibfsplibTest)
#include "tst_devsim_libfsplib.moc"
