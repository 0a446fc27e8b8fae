/*
 * Keeps one process-wide log sink that copies each accepted line to a file, to an optional UDP
 * receiver and to stderr. GlobalInitialize publishes the sink, and its lines are dropped until
 * Initialize or InitializeHashes marks it ready. prettyLog formats a line, filters it by level and
 * by the subsystem of its source file, and passes it to AppendLog for the file and UDP, then to
 * stderr if the console setting or a negative level asks for it. Once installed, myMessageHandler
 * brings Qt's own messages in as well. One line lock orders the outputs and guards the filter
 * tables, so code holding it must not log normally.
 */
#include "CGlobalDebugFileHandler.h"

#include "R7Log.h"

#include <QBitArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

const char kNewRunBanner[] = "-------------------------------NEW RUN-------------------------------------\n";
const char kReopenBanner[] = "-------------------------------LOG REOPEN-------------------------------------\n";

// Null before GlobalInitialize and after GlobalFinalize; readers load it without a lock and must
// allow for null.
std::atomic<CGlobalDebugFileHandler *> g_instance{nullptr};

// Set while this thread formats or writes a line, so a Qt message raised by the
// outputs (file or stream warnings) does not try to take the line lock again.
thread_local bool t_insidePrettyLog = false;

// A finalised sink is never freed: a statement started before the shutdown may
// still reach it from another thread. It stays reachable until process exit.
std::vector<CGlobalDebugFileHandler *> &retiredSinks()
{
    // Allocated and never deleted, so no static destructor can take the list away while other
    // threads still log during exit.
    static auto *sinks = new std::vector<CGlobalDebugFileHandler *>;
    return *sinks;
}

std::mutex &retiredLock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

QString timeStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("[yyyyMMdd hhmmss.zzz] "));
}

// Accepts both separators: "a/b\c.cpp" gives "c.cpp". With neither present both searches return
// -1, the cut starts at 0 and the whole text is returned.
QString baseName(const QString &path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// Restores the previous value instead of clearing the flag, so an inner guard cannot end an outer
// one's protection. Declare it before the lock: it is then destroyed after it, and the flag covers
// the whole time the lock is held.
class InsideLogGuard
{
public:
    InsideLogGuard()
        : m_previous(t_insidePrettyLog)
    {
        t_insidePrettyLog = true;
    }
    ~InsideLogGuard() { t_insidePrettyLog = m_previous; }
    InsideLogGuard(const InsideLogGuard &) = delete;
    InsideLogGuard &operator=(const InsideLogGuard &) = delete;

private:
    bool m_previous;
};

} // namespace

// lineLock guards the file, the names, the filter tables and the UDP target, while the atomics can
// be read without it. Where both locks are needed, lineLock is taken before consoleLock; the
// opposite order could deadlock.
struct CGlobalDebugFileHandler::Private
{
    // std::mutex rather than QMutex so the thread sanitizer sees the ordering.
    std::mutex lineLock;

    QFile file;
    QString directory;
    QString prefix = QStringLiteral("logfile");
    QString udpName;

    // The highest level still logged; larger numbers mean more detail.
    std::atomic<int> level{99};
    // 0 sends every accepted line to stderr, any other value only those with a negative level.
    std::atomic<int> console{1};
    // 0 puts the time and process id into each new file name; any other value uses one fixed name.
    std::atomic<int> fileMode{0};
    bool handlerInstalled = false;
    std::atomic<bool> suppressed{false};

    std::unique_ptr<QTextStream> err;

    // -1 means no UDP copy; AppendLog tests for it before each send.
    int udpSocket = -1;
    sockaddr_storage udpTarget{};
    socklen_t udpTargetLength = 0;

    std::atomic<bool> ready{false};

    std::mutex consoleLock;

    // Bit n switches subsystem n. Numbers start at 1, so bit 0 belongs to no subsystem.
    QBitArray mask;
    // Maps a source file's bare name to its subsystem number. Lookups go through baseName(), so a
    // key containing a directory would never match.
    QHash<QString, int> files;
    QHash<QString, int> systems;

    // The last name tried; it is set before the open, so it also stands after a failed one.
    QString currentFileName;

    void closeUdp()
    {
        if (udpSocket >= 0)
            ::close(udpSocket);
        udpSocket = -1;
    }

    // Caller holds the line lock.
    bool openFileLocked(QString *name)
    {
        // QFile must not be given a new name while it is open.
        if (file.isOpen())
            file.close();
        // With prefix "logfile" and process id 1234 the name is "logfile-<time>_1234.log". The
        // time has whole seconds, so two openings within one second get the same name, and append
        // mode continues that file.
        if (fileMode.load() == 0) {
            *name = QStringLiteral("%1/%2-%3_%4.log")
                        .arg(directory, prefix,
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh-mm-ss")),
                             QString::number(QCoreApplication::applicationPid()));
        } else {
            *name = QStringLiteral("%1/%2.log").arg(directory, prefix);
        }
        currentFileName = *name;
        file.setFileName(*name);
        return file.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    // Opens the next file and writes the banner (if any) before any other line
    // can reach it; the outcome is logged once the line lock is released.
    bool reopen(const char *banner)
    {
        QString name;
        bool opened;
        {
            // A Qt warning raised while opening comes back to prettyLog on this thread; the flag
            // sends it straight to stderr instead of to the lock already held.
            InsideLogGuard inside;
            std::lock_guard<std::mutex> lock(lineLock);
            opened = openFileLocked(&name);
            if (opened && banner) {
                file.write(banner, qint64(std::strlen(banner)));
                file.flush();
            }
        }
        if (!opened) {
            // std::mutex is not recursive, so logging this inside the block above would deadlock.
            // A negative level passes prettyLog's filters and reaches stderr, so the failure shows
            // even with no file open.
            R7LOG(-100) << "Could not open log file name: " << name;
            return false;
        }
        R7LOG(4) << "Openned log file : " << name;
        return true;
    }
};

CGlobalDebugFileHandler::CGlobalDebugFileHandler()
    : d(std::make_unique<Private>())
{
    d->err = std::make_unique<QTextStream>(stderr, QIODevice::WriteOnly);
    d->err->setCodec("UTF-8");
}

CGlobalDebugFileHandler::~CGlobalDebugFileHandler()
{
    d->closeUdp();
}

// The new sink joins the retired list before it is published, so it stays reachable whatever
// happens later. A sink it replaces is marked not ready and drops further lines.
void CGlobalDebugFileHandler::GlobalInitialize()
{
    auto *sink = new CGlobalDebugFileHandler;
    {
        std::lock_guard<std::mutex> lock(retiredLock());
        retiredSinks().push_back(sink);
    }
    CGlobalDebugFileHandler *old = g_instance.exchange(sink);
    if (old) {
        old->d->ready = false;
    }
}

CGlobalDebugFileHandler *CGlobalDebugFileHandler::instance()
{
    return g_instance.load(std::memory_order_acquire);
}

// Unpublishes the sink first, so new statements find none, then clears ready and waits for the
// line being written. A thread already past the ready test then finds the file closed and the
// socket at -1, and AppendLog skips both. A second call finds null and returns.
void CGlobalDebugFileHandler::GlobalFinalize()
{
    CGlobalDebugFileHandler *sink = g_instance.exchange(nullptr);
    if (!sink)
        return;
    sink->d->ready = false;
    std::lock_guard<std::mutex> line(sink->d->lineLock);
    std::lock_guard<std::mutex> console(sink->d->consoleLock);
    sink->d->file.close();
    sink->d->closeUdp();
    if (sink->d->err)
        sink->d->err->flush();
}

// A cheap test without locks: at level 4, a 4 passes and a 5 does not. It knows nothing of
// subsystems, and with no sink the answer is false.
bool CGlobalDebugFileHandler::Enough(int level)
{
    const CGlobalDebugFileHandler *sink = g_instance.load(std::memory_order_acquire);
    return sink && level <= sink->d->level.load(std::memory_order_relaxed);
}

// Call this before GlobalFinalize. Without an instance it does nothing, and Qt's messages would
// keep going to myMessageHandler, which drops them when there is no sink.
void CGlobalDebugFileHandler::Finalize()
{
    CGlobalDebugFileHandler *sink = instance();
    if (sink && sink->d->handlerInstalled) {
        qInstallMessageHandler(nullptr);
        sink->d->handlerInstalled = false;
    }
}

void CGlobalDebugFileHandler::myMessageHandler(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    CGlobalDebugFileHandler *sink = instance();
    if (!sink)
        return;
    // The Qt message type is ignored: each message enters at level -1, which levelToText labels as
    // a warning and the filters let through. Qt may leave function and file null, which fromUtf8
    // turns into empty strings.
    CLogWriter writer(sink, -1, QString::fromUtf8(context.function), QString::fromUtf8(context.file), context.line);
    writer.logger() << message;
}

// Puts the title on each line of the indented JSON, so a search for it finds the whole object. The
// JSON text ends in a newline, so the last line of the result is the bare prefix.
QString CGlobalDebugFileHandler::debugDumpJsonObject(const QString &title, const QJsonObject &object)
{
    const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
    const QStringList pieces = text.split(QLatin1Char('\n'));
    QString result;
    for (const QString &piece : pieces) {
        if (!result.isEmpty())
            result += QLatin1Char('\n');
        result += title + QStringLiteral(" #JSON# ") + piece;
    }
    return result;
}

void CGlobalDebugFileHandler::InitializeHashes(QMap<QString, QString> &fileToSubsystem)
{
    // Set first, so that the messages SetLogSystems logs below are not dropped.
    d->ready = true;
    {
        std::lock_guard<std::mutex> lock(d->lineLock);
        d->files.clear();
        d->systems.clear();
        // Subsystems are numbered 1, 2, ... in the order of the first file
        // naming each, and every file tests its subsystem's bit: with several
        // files per subsystem the numbers still stay inside the mask.
        for (auto it = fileToSubsystem.constBegin(); it != fileToSubsystem.constEnd(); ++it) {
            auto system = d->systems.constFind(it.value());
            int number;
            if (system == d->systems.constEnd()) {
                number = d->systems.size() + 1;
                d->systems.insert(it.value(), number);
            } else {
                number = system.value();
            }
            d->files.insert(it.key(), number);
        }
        // One bit more than there are subsystems, as numbering starts at 1. With a.cpp in "net",
        // b.cpp in "db" and c.cpp in "net", the numbers are 1, 2 and 1, and the mask has three
        // bits.
        d->mask = QBitArray(d->systems.size() + 1, false);
    }
    // Must stay outside the block above, because SetLogSystems takes the line lock itself.
    SetLogSystems(QStringLiteral("all"));
}

void CGlobalDebugFileHandler::SetLogLevel(int level)
{
    d->level = level;
}

// Applies the comma-separated pieces from left to right to the present mask, so order matters:
// with "net" as 1 and "db" as 2, "all,-net" gives "101", while "-net,all" gives "111". Subsystems
// not named keep their state, and unknown names are ignored. Spaces are not trimmed, so " db"
// matches nothing.
void CGlobalDebugFileHandler::SetLogSystems(QString spec)
{
    R7LOG(4) << "Seting debugging to : '" << spec << "'";
    // Built under the lock but logged after it, since logging takes the same lock.
    QString maskText;
    {
        std::lock_guard<std::mutex> lock(d->lineLock);
        const QStringList pieces = spec.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString piece : pieces) {
            bool value = true;
            if (piece.startsWith(QLatin1Char('-'))) {
                piece.remove(0, 1);
                value = false;
            } else if (piece.startsWith(QLatin1Char('+'))) {
                piece.remove(0, 1);
            }
            if (piece == QLatin1String("all")) {
                d->mask.fill(value);
            } else {
                const auto system = d->systems.constFind(piece);
                if (system != d->systems.constEnd() && system.value() < d->mask.size())
                    d->mask.setBit(system.value(), value);
            }
        }
        maskText.reserve(d->mask.size());
        for (int i = 0; i < d->mask.size(); ++i)
            maskText += d->mask.testBit(i) ? QLatin1Char('1') : QLatin1Char('0');
    }
    R7LOG(4) << "Seting debugging mask to : '" << maskText << "'";
}

// The stored value is inverted: status 0 limits stderr to negative levels, any other status shows
// all accepted lines.
void CGlobalDebugFileHandler::setConsoleOutStatus(int status)
{
    d->console = status == 0 ? 1 : 0;
}

// Applies the subsystem mask at every level, whereas prettyLog lets negative levels past it. A
// source file missing from the table is accepted.
bool CGlobalDebugFileHandler::EnoughFile(const QString &sourceFile, int level)
{
    if (level > d->level.load())
        return false;
    std::lock_guard<std::mutex> lock(d->lineLock);
    const auto file = d->files.constFind(baseName(sourceFile));
    if (file == d->files.constEnd())
        return true;
    return file.value() < d->mask.size() && d->mask.testBit(file.value());
}

// Each limit is the lowest level of its band: 5 is INFO, 0 and -10 are WARNING, -11 is ERROR, and
// below -100 is UNKNOWN. The labels are equally wide, so the columns after them line up.
QString CGlobalDebugFileHandler::levelToText(int level) const
{
    if (level >= 16)
        return QStringLiteral("[PARANOID]");
    if (level >= 6)
        return QStringLiteral("[DEBUG   ]");
    if (level >= 4)
        return QStringLiteral("[INFO    ]");
    if (level >= -10)
        return QStringLiteral("[WARNING ]");
    if (level >= -50)
        return QStringLiteral("[ERROR   ]");
    if (level >= -100)
        return QStringLiteral("[CRITICAL]");
    return QStringLiteral("[UNKNOWN!]");
}

void CGlobalDebugFileHandler::prettyLog(quint64 threadId, int level, const QString &function,
                                        const QString &sourceFile, int line, const QString &text)
{
    if (!d->ready.load())
        return;
    const QString base = baseName(sourceFile);
    // A single-pass arg() keeps placeholders inside the texts as they are.
    const QString formatted = QStringLiteral("%1 #%2# <%3|%4@%5> :: %6")
                                  .arg(levelToText(level), QString::number(threadId, 16), base,
                                       QString::number(line), function, text);
    if (t_insidePrettyLog) {
        // A message raised by our own outputs: the line lock is ours already.
        const QByteArray bytes = formatted.toUtf8();
        // Goes around the text stream, because this thread may be in the middle of using it with
        // consoleLock held.
        std::fprintf(stderr, "%s\n", bytes.constData());
        return;
    }
    InsideLogGuard inside;
    std::lock_guard<std::mutex> lock(d->lineLock);
    // Negative levels skip both the level and the subsystem test, so errors cannot be switched off
    // by either.
    if (level >= 0) {
        if (d->level.load() < level)
            return;
        const auto file = d->files.constFind(base);
        if (file != d->files.constEnd() && !(file.value() < d->mask.size() && d->mask.testBit(file.value())))
            return;
    }
    // Flushed line by line, so the lines already written survive a crash of the process.
    AppendLog(formatted, true);
    if (d->console.load() == 0 || level < 0) {
        std::lock_guard<std::mutex> console(d->consoleLock);
        if (d->err) {
            *d->err << formatted << '\n';
            d->err->flush();
        }
    }
}

bool CGlobalDebugFileHandler::Initialize(QString directory)
{
    // Set even if the file then fails to open, so stderr and the UDP copy still work.
    d->ready = true;
    {
        InsideLogGuard inside;
        std::lock_guard<std::mutex> lock(d->lineLock);
        d->directory = directory;
        if (d->suppressed.load()) {
            // AppendLog skips the file while it is suppressed, so the banner can only reach the
            // UDP copy. No file is opened here, yet the call reports success.
            AppendLog(QString::fromLatin1(kNewRunBanner), false);
            return true;
        }
    }
    return d->reopen(kNewRunBanner);
}

bool CGlobalDebugFileHandler::openLogFile()
{
    return d->reopen(nullptr);
}

// With a fixed name this recreates the file at its usual path after a rotation has moved it away;
// in mode 0 it starts one with a new name. It locks, allocates and logs, so it must not run inside
// an asynchronous signal handler.
void CGlobalDebugFileHandler::hupHandler()
{
    if (!d->suppressed.load())
        d->reopen(kReopenBanner);
}

void CGlobalDebugFileHandler::flushLogs()
{
    InsideLogGuard inside;
    std::lock_guard<std::mutex> lock(d->lineLock);
    if (d->file.isOpen())
        d->file.flush();
}

QString CGlobalDebugFileHandler::logFileName() const
{
    // Callers derive other file names from this one; with no file there is none.
    if (d->suppressed.load())
        return QString();
    std::lock_guard<std::mutex> lock(d->lineLock);
    return d->currentFileName;
}

// The prefix counts from the next opening of a file, the UDP name from the next datagram.
void CGlobalDebugFileHandler::setLogNamePrefix(const QString &prefix, const QString &udpName)
{
    std::lock_guard<std::mutex> lock(d->lineLock);
    d->prefix = prefix;
    d->udpName = udpName;
}

void CGlobalDebugFileHandler::setLogfileMode(int mode)
{
    d->fileMode = mode;
}

// Leaves an open file open, so lifting the suppression continues in the same file.
void CGlobalDebugFileHandler::suppressFileLogging(bool suppress)
{
    d->suppressed = suppress;
}

bool CGlobalDebugFileHandler::fileLoggingSuppressed() const
{
    return d->suppressed.load();
}

// The caller holds the line lock. The file and the UDP copy are independent: a closed or
// suppressed file does not stop the datagram. Each adds its own time stamp and newline.
void CGlobalDebugFileHandler::AppendLog(const QString &line, bool flush)
{
    if (d->file.isOpen() && !d->suppressed.load()) {
        d->file.write((timeStamp() + line + QLatin1Char('\n')).toUtf8());
        if (flush)
            d->file.flush();
    }
    if (d->udpSocket >= 0) {
        const QByteArray datagram = (QStringLiteral("[%1-PID=%2]")
                                         .arg(d->udpName, QString::number(QCoreApplication::applicationPid()))
                                     + timeStamp() + line + QLatin1Char('\n'))
                                        .toUtf8();
        // Best effort: a full or unreachable receiver must never stall a logging thread.
        ::sendto(d->udpSocket, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&d->udpTarget), d->udpTargetLength);
    }
}

// Writes regardless of level, mask and console setting; only consoleLock is taken, and the second
// argument has no effect.
void CGlobalDebugFileHandler::AppendConsole(const QString &text, bool)
{
    std::lock_guard<std::mutex> console(d->consoleLock);
    if (d->err) {
        *d->err << text << '\n';
        d->err->flush();
    }
}

// Takes a numeric IPv4 or IPv6 address. Names are not resolved: any other text, "localhost"
// included, selects the IPv4 loopback address. The socket is prepared without the lock and swapped
// in at the end, so a failure on the way leaves an earlier copy running.
void CGlobalDebugFileHandler::enableUDP(QString host, int port)
{
    if (port < 1 || port > 65535) {
        R7LOG(-10) << "UDP log copy refused: port " << port << " is out of range";
        return;
    }
    sockaddr_storage target{};
    socklen_t length = 0;
    const QByteArray hostBytes = host.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&target);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&target);
    if (inet_pton(AF_INET, hostBytes.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        length = sizeof(sockaddr_in);
    } else if (inet_pton(AF_INET6, hostBytes.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        length = sizeof(sockaddr_in6);
    } else {
        target = sockaddr_storage{};
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof(sockaddr_in);
    }

    const int family = target.ss_family;
    // Close-on-exec keeps programs started by this process from inheriting the socket.
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        R7LOG(-10) << "UDP log copy: cannot create a socket: " << QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // All zero apart from the family, which means any local address and a port chosen by the
    // system.
    sockaddr_storage any{};
    any.ss_family = sa_family_t(family);
    ::bind(fd, reinterpret_cast<const sockaddr *>(&any), length);

    // Socket, target and length change together under the lock, so a logging thread cannot pair
    // the new socket with the old target or send on a descriptor just closed.
    InsideLogGuard inside;
    std::lock_guard<std::mutex> lock(d->lineLock);
    d->closeUdp();
    d->udpSocket = fd;
    d->udpTarget = target;
    d->udpTargetLength = length;
}

// The handler works on the published instance, not on this object, and Finalize checks the flag
// there too. Call this on the sink that instance() returns, or Finalize will not remove the
// handler.
void CGlobalDebugFileHandler::installAsGlobalHandler()
{
    qInstallMessageHandler(&CGlobalDebugFileHandler::myMessageHandler);
    d->handlerInstalled = true;
}
