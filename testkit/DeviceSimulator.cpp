/*
 * Serves an in-memory file tree over a loopback UDP socket from a thread of its own. SimTree keeps
 * its nodes in one sorted map keyed by normalised path, with listing overrides beside it.
 * serveUdp() receives a datagram, serve() passes it through the core's admit() and answer(), and
 * the resulting packets go back to the sender after their delays. One mutex guards the core and
 * the hook, because test threads use them while serving runs; the frame and connection counters
 * are read without it.
 */
#include "DeviceSimulator.h"

#include "DeviceSimulatorCore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testkit {

// ---- SimTree ---------------------------------------------------------------

QString SimTree::normalise(const QString &path)
{
    // Strips the slashes at both ends, so "/FMEM/" and "FMEM" give one key. "", "/" and "." all
    // give the empty path, which stands for the root. Inner slashes and ".." parts stay as they
    // are.
    QString p = path;
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p == QLatin1String("."))
        p.clear();
    return p;
}

static QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

SimTree SimTree::fromFolder(const QString &root)
{
    SimTree tree;
    const QDir base(root);
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink())
            continue;
        const QString relative = base.relativeFilePath(info.filePath());
        if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
            continue;
        // A link to a folder is skipped above, but the iterator may still
        // descend through one found on the way: keep only real paths under root.
        if (!info.canonicalFilePath().startsWith(base.canonicalPath() + QLatin1Char('/')))
            continue;
        const quint32 mtime = quint32(info.lastModified().toSecsSinceEpoch());
        if (info.isDir()) {
            tree.addDir(relative, mtime);
        } else if (info.isFile()) {
            QFile f(info.filePath());
            if (f.open(QIODevice::ReadOnly))
                tree.addFile(relative, f.readAll(), mtime);
        }
    }
    return tree;
}

void SimTree::addDir(const QString &path, quint32 mtime)
{
    const QString p = normalise(path);
    if (p.isEmpty())
        return;
    // Missing parents are made first and take this entry's time: adding "A/B/C" to an empty tree
    // creates "A" and "A/B" too. A later addDir() for one of them replaces that time.
    const QString parent = parentOf(p);
    if (!parent.isEmpty() && !m_nodes.contains(parent))
        addDir(parent, mtime);
    Node &n = m_nodes[p];
    n.dir = true;
    n.mtime = mtime;
}

void SimTree::addFile(const QString &path, const QByteArray &bytes, quint32 mtime)
{
    const QString p = normalise(path);
    const QString parent = parentOf(p);
    if (!parent.isEmpty() && !m_nodes.contains(parent))
        addDir(parent, mtime);
    Node &n = m_nodes[p];
    n.dir = false;
    n.bytes = bytes;
    n.mtime = mtime;
}

bool SimTree::remove(const QString &path)
{
    const QString p = normalise(path);
    if (!m_nodes.contains(p))
        return false;
    // The slash keeps siblings apart: removing "A/B" takes "A/B/C" but leaves "A/BC".
    const QString prefix = p + QLatin1Char('/');
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (it.key() == p || it.key().startsWith(prefix))
            it = m_nodes.erase(it);
        else
            ++it;
    }
    return true;
}

void SimTree::setMtime(const QString &path, quint32 mtime)
{
    auto it = m_nodes.find(normalise(path));
    if (it != m_nodes.end())
        it->mtime = mtime;
}

void SimTree::setListedSize(const QString &path, quint32 size)
{
    auto it = m_nodes.find(normalise(path));
    if (it != m_nodes.end())
        it->listedSize = size;
}

void SimTree::refuseListing(const QString &dir)
{
    m_refused.insert(normalise(dir));
}

void SimTree::setRawListing(const QString &dir, const QByteArray &listing)
{
    // The folder need not exist: the core looks for a refusal first, then for raw bytes, and only
    // then for a node.
    m_raw.insert(normalise(dir), listing);
}

void SimTree::addListedOnly(const QString &dir, const QByteArray &name, quint8 type, quint32 size, quint32 mtime)
{
    m_listedOnly[normalise(dir)].append(ListedOnly{name, type, size, mtime});
}

QStringList SimTree::files() const
{
    QStringList out;
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it) {
        if (!it->dir)
            out << it.key();
    }
    return out; // QMap keeps them sorted
}

QByteArray SimTree::file(const QString &path) const
{
    const Node *n = node(path);
    return n && !n->dir ? n->bytes : QByteArray();
}

const SimTree::Node *SimTree::node(const QString &path) const
{
    // The root is answered from a constant node, as addDir() does not store it. Other pointers
    // lead into m_nodes and last only until that node is removed or the tree replaced.
    static const Node root{true, {}, 0, -1};
    const QString p = normalise(path);
    if (p.isEmpty())
        return &root;
    auto it = m_nodes.constFind(p);
    return it == m_nodes.cend() ? nullptr : &it.value();
}

QVector<QPair<QString, SimTree::Node>> SimTree::children(const QString &dir) const
{
    QVector<QPair<QString, Node>> out;
    const QString d = normalise(dir);
    const QString prefix = d.isEmpty() ? QString() : d + QLatin1Char('/');
    // Keys under one folder are neighbours in the sorted map, so the walk starts at the prefix and
    // ends at the first key without it. For "FMEM", the key "FMEM/X" gives "X", while "FMEM/X/Y"
    // leaves a rest with a slash and is passed over. The root's prefix is empty, so its walk
    // visits the whole map.
    for (auto it = m_nodes.lowerBound(prefix); it != m_nodes.cend(); ++it) {
        if (!it.key().startsWith(prefix))
            break;
        const QString rest = it.key().mid(prefix.size());
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('/')))
            out.append({rest, it.value()});
    }
    return out;
}

// ---- DeviceSimulator -------------------------------------------------------

DeviceSimulator::DeviceSimulator(SimTree tree, SimOptions options) : d(new Private(std::move(tree), options))
{
}

DeviceSimulator::~DeviceSimulator()
{
    stop();
}

quint16 DeviceSimulator::start(Front front)
{
    return d->start(front);
}

void DeviceSimulator::stop()
{
    d->stopAll();
}

QString DeviceSimulator::address(Front front) const
{
    const quint16 port = d->port(front);
    const QString plain = QStringLiteral("127.0.0.1:%1").arg(port);
    return front == Front::Udp ? plain : QStringLiteral("IP:") + plain;
}

int DeviceSimulator::sessionKind(Front front)
{
    switch (front) {
    case Front::Udp: return 2;
    case Front::TcpCash: return 3;
    case Front::TcpPrinter: return 1;
    }
    return -1;
}

void DeviceSimulator::setTree(SimTree tree)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->core.setTree(std::move(tree));
}

void DeviceSimulator::addFault(const SimFault &fault)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // The count of seen requests starts at 0 here, so `at` counts from when the fault is added,
    // not from when serving started.
    d->core.faults.append({fault, 0});
}

void DeviceSimulator::clearFaults()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->core.faults.clear();
}

quint64 DeviceSimulator::requests(quint8 command) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->core.perCommand.value(command);
}

quint64 DeviceSimulator::requestsFor(const QString &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // admit() counts under the normalised path, so the lookup needs the same form.
    return d->core.perPath.value(SimTree::normalise(path));
}

quint64 DeviceSimulator::totalRequests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->core.total;
}

quint64 DeviceSimulator::duplicates() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->core.duplicates;
}

quint64 DeviceSimulator::dropped() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->core.dropped;
}

quint64 DeviceSimulator::frames() const
{
    return d->frames.load();
}

quint64 DeviceSimulator::frameErrors() const
{
    return d->frameErrors.load();
}

quint64 DeviceSimulator::connections() const
{
    return d->connections.load();
}

void DeviceSimulator::resetCounters()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->core.resetCounters();
    d->frames = 0;
    d->frameErrors = 0;
    d->connections = 0;
}

QVector<SimRequest> DeviceSimulator::received() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->core.log;
}

void DeviceSimulator::setRequestHook(std::function<void(const SimRequest &)> hook)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->hook = std::move(hook);
}

// ---- serving ---------------------------------------------------------------

bool DeviceSimulator::Private::overLimits()
{
    std::lock_guard<std::mutex> lock(mutex);
    return clock.elapsed() > qint64(core.options.maxSeconds) * 1000 || core.total >= core.options.maxRequests;
}

void DeviceSimulator::Private::pause(int ms)
{
    QElapsedTimer t;
    t.start();
    // Sleeps in steps of up to 10 ms, so that a stop is noticed during a long delay.
    while (!stopping.load() && t.elapsed() < ms)
        usleep(1000 * unsigned(qMin<qint64>(10, ms - t.elapsed())));
}

QVector<Outgoing> DeviceSimulator::Private::serve(const QByteArray &datagram, quint64 client, quint16 sourcePort,
                                                  QVector<SimFault> *faults, quint32 sourceAddress)
{
    // The lock is released around the hook, which may then call addFault(), setTree() or the
    // counters; std::mutex is not recursive, so they would deadlock under it. As the request is
    // already counted but its faults are not yet matched, a fault added by the hook can hit this
    // same request.
    std::function<void(const SimRequest &)> hookCopy;
    SimRequest request;
    request.sourceAddress = sourceAddress;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!core.admit(datagram, sourcePort, request))
            return {};
        hookCopy = hook;
    }
    if (hookCopy)
        hookCopy(request);
    std::lock_guard<std::mutex> lock(mutex);
    QVector<Outgoing> out = core.answer(request, client);
    if (faults)
        *faults = core.activeFaults;
    return out;
}

int bindLoopback(int type, quint16 &port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // The zeroed address asks for port 0, so the kernel picks a free one and getsockname() reads
    // it back. `port` is written only on success.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

quint16 DeviceSimulator::Private::start(Front front)
{
    if (front != Front::Udp)
        return startTcp(front);
    if (udp.fd >= 0)
        return udp.port;
    // Cleared before the thread starts, or its loop would end at once after an earlier stop.
    stopping = false;
    quint16 foreignPort = 0;
    udp.fd = bindLoopback(SOCK_DGRAM, udp.port);
    // A second socket gives ForeignSourcePort replies another source port. If either bind fails,
    // both are closed and 0 is returned.
    udp.foreignFd = bindLoopback(SOCK_DGRAM, foreignPort);
    if (udp.fd < 0 || udp.foreignFd < 0) {
        closeUdp();
        return 0;
    }
    udp.thread = std::thread([this] { serveUdp(); });
    return udp.port;
}

void DeviceSimulator::Private::serveUdp()
{
    // Larger than the 1036 bytes admit() accepts, so an over-long datagram is seen as such and
    // dropped, not cut down to a passing length.
    std::vector<char> buffer(4096);
    while (!stopping.load() && !overLimits()) {
        pollfd p{udp.fd, POLLIN, 0};
        // The 50 ms limit lets the loop look at stopping and overLimits() even when nothing
        // arrives.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(udp.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n < 0)
            continue;
        const quint64 client = (quint64(ntohl(from.sin_addr.s_addr)) << 16) | ntohs(from.sin_port);
        const QVector<Outgoing> out = serve(QByteArray(buffer.data(), int(n)), client, ntohs(from.sin_port), nullptr,
                                            ntohl(from.sin_addr.s_addr));
        for (const Outgoing &o : out) {
            // Delays run on the only UDP serving thread, so they hold up later requests too.
            pause(o.delayMs);
            if (stopping.load())
                break;
            ::sendto(o.foreign ? udp.foreignFd : udp.fd, o.bytes.constData(), size_t(o.bytes.size()), 0,
                     reinterpret_cast<const sockaddr *>(&from), fromLength);
        }
    }
}

void DeviceSimulator::Private::closeUdp()
{
    if (udp.fd >= 0)
        ::close(udp.fd);
    if (udp.foreignFd >= 0)
        ::close(udp.foreignFd);
    udp.fd = udp.foreignFd = -1;
    udp.port = 0;
}

void DeviceSimulator::Private::stopAll()
{
    // Order matters: the flag ends the loop, the join waits for it, and only then are the
    // descriptors closed. Closed earlier, their numbers could be reused by other sockets while the
    // thread still reads them.
    stopping = true;
    if (udp.thread.joinable())
        udp.thread.join();
    closeUdp();
    stopTcp();
}

quint16 DeviceSimulator::Private::port(Front front) const
{
    return front == Front::Udp ? udp.port : tcpPort(front);
}

} // namespace testkit
