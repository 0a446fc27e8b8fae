// The fiscal dump handler at device scale: push, sortIndex and verify per
// document, memory per document after the push, and the time of one copy,
// next to the floor measured on the same documents in the same run (the
// digests the checks need, through libcrypto, plus one RSA-512 verify per
// maker signature and one RSA-2048 verify per document that stage 4 examines).
//   fiscal_dump_handler_bench [--documents=100000,1000000] [--pool=N]
// Devices are DeviceBuilder large-mode virtual devices, kept under bench-data/
// in the working folder keyed by size and builder version, and read into
// memory before anything is timed. Times are CPU time of the timing thread. --pool reuses N signed bodies to make them
// quickly (never for reported figures).
#include "R7CacheArchive.h"
#include "R7KELFiscalDumpHandler.h"

#include "DeviceBuilder.h"
#include "crypto.h"

#include <PublicKey.h>
#include <R7Digest.h>
#include <R7DeviceDescriptionCatalog.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <ctime>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace {

// The machine is shared: figures are the CPU time of this thread, which other
// programs' load does not inflate the way it inflates wall time.
struct Clock
{
    using time_point = double;
    static time_point now()
    {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }
};

struct Entry
{
    QString name;
    QByteArray bytes;
    int volume = 0;
};

double seconds(Clock::time_point from)
{
    return Clock::now() - from;
}

qint64 rssBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

R7StaticRSAKey makerKey()
{
    return R7StaticRSAKey(QByteArray::fromHex(testkit::modulusHex(testkit::TestKey::Maker0).toLatin1()),
                          QByteArray::fromHex(testkit::exponentHex(testkit::TestKey::Maker0).toLatin1()));
}

QString devicePath(qint64 documents, int pool)
{
    const QString dir = QDir::currentPath() + QStringLiteral("/bench-data");
    QDir().mkpath(dir);
    return dir + QStringLiteral("/fiscal-dump-v%1-%2%3.zip")
                     .arg(testkit::DeviceBuilder::version())
                     .arg(documents)
                     .arg(pool > 0 ? QStringLiteral("-pool%1").arg(pool) : QString());
}

std::vector<Entry> readDevice(qint64 documents, int pool)
{
    const QString path = devicePath(documents, pool);
    if (!QFileInfo::exists(path)) {
        std::printf("writing %lld documents to %s\n", documents, qPrintable(path));
        std::fflush(stdout);
        if (!testkit::DeviceBuilder::writeLarge(testkit::DeviceBuilder::standardVirtual(), documents, path + ".part",
                                                0, pool)
            || !QFile::rename(path + ".part", path))
            qFatal("could not write the device");
    }
    R7CacheArchive archive;
    if (!archive.open(path))
        qFatal("could not open the device");
    std::vector<Entry> out;
    out.reserve(size_t(archive.count()));
    for (int i = 0; i < archive.count(); ++i) {
        const QString name = archive.entry(i).name;
        const auto bytes = archive.read(i);
        if (!bytes)
            qFatal("could not read an entry");
        out.push_back({ name, *bytes, name.section(QLatin1Char('/'), 0, 0).toInt() });
    }
    return out;
}

// A record walker of its own: the header offset of the first record with the code, or -1.
int recordOffset(const QByteArray &data, quint16 code)
{
    int pos = 0;
    while (pos + 6 <= data.size()) {
        const quint16 c = qFromBigEndian<quint16>(data.constData() + pos + 2);
        const quint16 length = qFromBigEndian<quint16>(data.constData() + pos + 4);
        if (length < 6)
            return -1;
        if (c == code)
            return pos;
        pos += length;
    }
    return -1;
}

bool isDocument(const Entry &e)
{
    return e.name.contains(QLatin1String("/EJ0/DOC/")) && e.name.endsWith(QLatin1String(".BIN"));
}

struct FloorResult
{
    double seconds = 0;
    std::map<int, qint64> mix; // 't' verifications (1) and maker verifications (0)
};

// What any implementation must compute per document.
FloorResult floorRun(const std::vector<Entry> &entries, const QString &uniq)
{
    const R7StaticRSAKey maker = makerKey();
    PublicKey makerPublic(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
    PublicKey devicePublic(testkit::DeviceBuilder::deviceACertificate());
    const QByteArray suffixHead = uniq.toLatin1() + QByteArray(1, '\0');
    // Digests through libcrypto with a context kept, as the handler hashes.
    R7Digest sha1(R7Digest::Sha1);
    R7Digest sha256(R7Digest::Sha256);
    FloorResult result;
    const auto start = Clock::now();
    for (const Entry &e : entries) {
        if (!isDocument(e))
            continue;
        const QByteArray &data = e.bytes;
        const int sig512 = recordOffset(data, 0x20);
        const int end = sig512 >= 0 ? sig512 + 6 : data.size();
        sha1.addData(data.constData(), end);
        sha1.addData(suffixHead);
        QByteArray number(4, '\0');
        qToBigEndian(QFileInfo(e.name).baseName().toUInt(), number.data());
        sha1.addData(number);
        const QByteArray digest1 = sha1.result();
        if (sig512 >= 0) {
            makerPublic.verifySHASign(digest1, data.mid(sig512 + 6, 64));
            ++result.mix[0];
        }
        const int t = recordOffset(data, 't');
        if (t < 0)
            continue;
        sha256.addData(data.constData(), t);
        const QByteArray digest = sha256.result();
        const int a = recordOffset(data, 'A');
        const quint8 kind = a >= 0 && a + 6 < data.size() ? quint8(data[a + 6]) : 0xFF;
        if (kind != 1 && kind != 2) {
            devicePublic.verifySHA256Sign(digest, data.mid(t + 6, 256));
            ++result.mix[1];
        }
    }
    result.seconds = seconds(start);
    return result;
}

void run(qint64 documents, int pool)
{
    const std::vector<Entry> entries = readDevice(documents, pool);
    qint64 docs = 0;
    std::map<int, qint64> types;
    for (const Entry &e : entries)
        docs += isDocument(e) ? 1 : 0;

    static R7DeviceDescriptionCatalog catalog;
    const QString uniq = testkit::DeviceBuilder(testkit::DeviceBuilder::standardVirtual()).uniq();
    const FloorResult floor = floorRun(entries, uniq);

    const qint64 rssBefore = rssBytes();
    auto handler = std::make_unique<R7KELFiscalDumpHandler>(&catalog);
    handler->setUniq(uniq);
    handler->setDevice(catalog.value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 200));
    handler->setMakerKey(makerKey());
    std::set<int> volumes;
    auto start = Clock::now();
    for (const Entry &e : entries) {
        if (e.name.endsWith(QLatin1String("/EJ0/KEY.DER")))
            handler->pushKeyFile(e.bytes, unsigned(e.volume), true);
        else if (e.name.endsWith(QLatin1String("/EJ0/KEY.SIG")))
            handler->pushKeyFile(e.bytes, unsigned(e.volume), false);
        else if (e.name.endsWith(QLatin1String("/EJ0/MEDIUM.DAT")))
            handler->pushMediumFile(e.bytes);
        else if (isDocument(e) && handler->pushPMFile(e.bytes, e.volume, QDateTime(), e.name))
            volumes.insert(e.volume);
    }
    handler->setVolumes(volumes);
    const double push = seconds(start);
    const qint64 rssAfter = rssBytes();
    start = Clock::now();
    handler->sortIndex();
    const double sort = seconds(start);
    start = Clock::now();
    const bool problems = handler->verify();
    const double verify = seconds(start);
    for (int i = 0; i < handler->chainSize(); ++i)
        ++types[handler->chainAt(i).type];
    R7KELFiscalDumpHandler copy;
    start = Clock::now();
    copy = *handler;
    const double copyTime = seconds(start);

    const double perDoc = 1e6 / double(docs);
    std::printf("documents %lld%s: push %.2f us/doc, sortIndex %.3f s, verify %.2f us/doc, push+verify %.2f us/doc, "
                "floor F %.2f us/doc (ratio %.2f), memory %.0f bytes/doc, copy %.3f ms, errors %d%s\n",
                docs, pool > 0 ? " (pooled bodies)" : "", push * perDoc, sort, verify * perDoc,
                (push + verify) * perDoc, floor.seconds * perDoc, (push + verify) / floor.seconds,
                double(rssAfter - rssBefore) / double(docs), copyTime * 1e3, int(handler->errors().size()),
                problems ? " (problems found)" : "");
    std::printf("  floor: %lld maker verifications, %lld 2048-bit verifications; types:", floor.mix.count(0) ? floor.mix.at(0) : 0,
                floor.mix.count(1) ? floor.mix.at(1) : 0);
    for (const auto &t : types)
        std::printf(" %d:%lld", t.first, t.second);
    std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<qint64> sizes { 500 };
    int pool = 0;
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg.startsWith(QLatin1String("--documents="))) {
            sizes.clear();
            for (const QString &n : arg.mid(12).split(QLatin1Char(',')))
                sizes << n.toLongLong();
        } else if (arg.startsWith(QLatin1String("--pool="))) {
            pool = arg.mid(7).toInt();
        }
    }
    for (const qint64 n : sizes)
        run(n, pool);
    return 0;
}
