// Speed of the data verifier against the cost of its cryptography, measured in
// the same run.
//
//   verifier_bench [--documents N] [--cache FOLDER] [--threads T] [--sign-threads S] [--body-pool K] [--prepare]
//                  [--one-cores LIST] [--profile RUNS]
//
// Set-up (timed apart): a physical device of N signed documents over three
// volumes (testkit's large mode), kept in the cache folder between runs (by
// N and the builder's version) and put into a data folder as a cached device.
//   Fo   OpenSSL floor, one thread, 10 000 of those documents already in
//        memory: SHA-1 of the maker range and suffix, one RSA-512 verify,
//        SHA-256 of the bytes before 't', one RSA-2048 verify, all through
//        libcrypto with the keys made once;
//   Fm   mbed TLS floor: the same work through PublicKey checking with mbed
//        TLS alone and QCryptographicHash;
//        both floors are taken before, between and after the runs, and the
//        median CPU figure of each counts;
//   Fon  Fo's work on T threads at once, each over the same documents with
//        keys of its own, before and after the threaded run: what the cores
//        and libcrypto give to T threads of the floor's work alone;
//   (1)  the verifier with one thread, onStartup to ready;
//   (n)  the verifier with T threads (all cores by default).
// Each run's CPU is split into user and system time, with its minor page
// faults and context switches (waits: a thread slept on a lock or a
// condition; preemptions) per 1000 documents.
// Peak RSS growth is the peak of each run over the resident size just before
// it; the archive's directory as a reader with the name index holds it (the
// verifier walks it in order instead) is shown apart.
// --sign-threads: signing threads of the set-up (3 by default, a shared
// machine's share); --body-pool reuses signed bodies for quick runs (never for
// reported figures); --prepare writes the kept device and stops, so that the
// signing and the measured runs can be given different cores; --one-cores
// (e.g. "2,3") keeps the floors and the one-thread run on those cores, while
// the threaded run gets every core the process was started with; --profile
// runs the verifier alone with T threads RUNS times (for a profiler).

#include "R7CacheArchive.h"
#include "R7KELDataVerifier.h"
#include "R7KELDiskCache.h"

#include "BenchDevices.h"
#include "DeviceBuilder.h"
#include "crypto.h"

#include <PublicKey.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7ProtMemFile.h>
#include <R7StaticRSAKey.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// What the process used so far: CPU split into user and system time (page
// faults, locks that sleep), faults and context switches.
struct Usage
{
    double user = 0;
    double system = 0;
    double minorFaults = 0;
    double waits = 0; // voluntary context switches: a thread slept (lock, condition)
    double preempted = 0; // involuntary ones

    static Usage now()
    {
        rusage usage = {};
        getrusage(RUSAGE_SELF, &usage);
        return { seconds(usage.ru_utime), seconds(usage.ru_stime), double(usage.ru_minflt), double(usage.ru_nvcsw),
                 double(usage.ru_nivcsw) };
    }
    Usage operator-(const Usage &o) const
    {
        return { user - o.user, system - o.system, minorFaults - o.minorFaults, waits - o.waits,
                 preempted - o.preempted };
    }
};

QByteArray procLine(const char *file, const char *key)
{
    QFile f(QString::fromLatin1(file));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return QByteArray();
}

struct Timing
{
    double wall = 0;
    double cpu = 0;
    Usage usage;
};

template <typename F>
Timing timed(F &&work)
{
    QElapsedTimer wall;
    const Usage before = Usage::now();
    wall.start();
    work();
    const double elapsed = wall.nsecsElapsed() / 1e9;
    const Usage used = Usage::now() - before;
    return { elapsed, used.user + used.system, used };
}

qint64 rssBytes()
{
    return procLine("/proc/self/status", "VmRSS").split(' ').value(0).toLongLong() * 1024;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

int fail(const QString &what)
{
    std::fprintf(stderr, "verifier_bench: %s\n", qPrintable(what));
    return 1;
}

// Cores from a list like "2,3" or "2-5"; an empty set on any other text.
bool parseCores(const QString &list, cpu_set_t *cores)
{
    CPU_ZERO(cores);
    for (const QString &part : list.split(QLatin1Char(','))) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool firstOk = false;
        bool lastOk = false;
        const int first = range.first().toInt(&firstOk);
        const int last = range.last().toInt(&lastOk);
        if (range.size() > 2 || !firstOk || !lastOk || first < 0 || last < first || last >= CPU_SETSIZE)
            return false;
        for (int core = first; core <= last; ++core)
            CPU_SET(core, cores);
    }
    return CPU_COUNT(cores) > 0;
}

// Threads started afterwards (the verifier's pool) inherit the calling thread's cores.
void useCores(const cpu_set_t &cores)
{
    sched_setaffinity(0, sizeof(cores), &cores);
}

QByteArray coreList(const cpu_set_t &cores)
{
    QByteArray out;
    for (int core = 0; core < CPU_SETSIZE; ++core) {
        if (CPU_ISSET(core, &cores))
            out += (out.isEmpty() ? "" : ",") + QByteArray::number(core);
    }
    return out;
}

R7StaticRSAKey testMakerKey()
{
    return R7StaticRSAKey(QByteArray::fromHex(testkit::modulusHex(testkit::TestKey::Maker0).toLatin1()),
                          QByteArray::fromHex(testkit::exponentHex(testkit::TestKey::Maker0).toLatin1()));
}

// What the floor hashes and checks of one document, cut out beforehand.
struct FloorDocument
{
    QByteArray data;
    int makerEnd = 0;
    QByteArray makerSignature;
    QByteArray suffix;
    int tEnd = 0;
    QByteArray t;
};

std::vector<FloorDocument> floorDocuments(const R7CacheArchive &archive, const QString &uniq, int wanted)
{
    const R7DeviceDescription device
        = R7DeviceDescriptionCatalog().value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + 104);
    std::vector<FloorDocument> out;
    for (int i = 0; i < archive.count() && int(out.size()) < wanted; ++i) {
        const QString name = archive.entry(i).name;
        if (!name.endsWith(QLatin1String(".BIN")))
            continue;
        FloorDocument doc;
        doc.data = archive.read(i).value_or(QByteArray());
        R7ProtMemFile file;
        if (!file.parse(doc.data, device) || !file.contains(0x20) || !file.contains('t'))
            continue;
        doc.makerEnd = int(file.offsetOf(0x20, false));
        doc.makerSignature = file.get0x20(file.idxOf(0x20));
        QByteArray number(4, '\0');
        qToBigEndian(quint32(name.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0).toUInt()), number.data());
        doc.suffix = uniq.toLatin1() + QByteArray(1, '\0') + number;
        doc.tEnd = int(file.offsetOf('t', true));
        doc.t = file.gett(file.idxOf('t'));
        out.push_back(doc);
    }
    return out;
}

// Fm: the floor through PublicKey with mbed TLS alone and QCryptographicHash;
// false when a check fails (the floor would then not be measuring the
// verifier's work).
bool measureMbedFloor(const std::vector<FloorDocument> &docs, Timing *timing)
{
    const R7StaticRSAKey maker = testMakerKey();
    PublicKey makerKey(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
    PublicKey deviceKey(testkit::DeviceBuilder::deviceACertificate());
    makerKey.setChecker(PublicKey::Checker::MbedTls);
    deviceKey.setChecker(PublicKey::Checker::MbedTls);
    bool ok = true;
    *timing = timed([&] {
        for (const FloorDocument &doc : docs) {
            QCryptographicHash sha1(QCryptographicHash::Sha1);
            sha1.addData(doc.data.constData(), doc.makerEnd);
            sha1.addData(doc.suffix);
            ok = makerKey.verifySHASign(sha1.result(), doc.makerSignature) && ok;
            const QByteArray digest = QCryptographicHash::hash(QByteArray::fromRawData(doc.data.constData(), doc.tEnd),
                                                               QCryptographicHash::Sha256);
            ok = deviceKey.verifySHA256Sign(digest, doc.t) && ok;
        }
    });
    return ok;
}

// Fo: the same work straight through libcrypto, keys and contexts made once.
struct OpenSslFloor
{
    template <typename T, void (*Free)(T *)>
    struct Deleter
    {
        void operator()(T *p) const { Free(p); }
    };
    using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
    using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
    using Digest = std::unique_ptr<EVP_MD, Deleter<EVP_MD, EVP_MD_free>>;
    using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

    static Key makerKey()
    {
        // The maker key as a SubjectPublicKeyInfo, through PEM text made by testkit.
        const QByteArray pem = testkit::publicKeyPem(testkit::TestKey::Maker0);
        const std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>> bio(BIO_new_mem_buf(pem.constData(), pem.size()));
        return Key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    }
    static Key deviceKey()
    {
        const QByteArray der = testkit::DeviceBuilder::deviceACertificate();
        const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
        const std::unique_ptr<X509, Deleter<X509, X509_free>> certificate(d2i_X509(nullptr, &p, der.size()));
        return Key(certificate ? X509_get_pubkey(certificate.get()) : nullptr);
    }
    static KeyContext verifier(EVP_PKEY *key, const EVP_MD *md)
    {
        KeyContext context(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr) : nullptr);
        if (!context || EVP_PKEY_verify_init(context.get()) != 1
            || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1
            || EVP_PKEY_CTX_set_signature_md(context.get(), md) != 1)
            return nullptr;
        return context;
    }
};

double threadCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_THREAD, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The work of Fo over docs on the calling thread, its keys and contexts made
// first and not counted: the thread's CPU seconds, or a negative figure when
// a check fails.
double openSslFloorCpu(const std::vector<FloorDocument> &docs)
{
    const OpenSslFloor::Key maker = OpenSslFloor::makerKey();
    const OpenSslFloor::Key device = OpenSslFloor::deviceKey();
    const OpenSslFloor::Digest sha1(EVP_MD_fetch(nullptr, "SHA1", nullptr));
    const OpenSslFloor::Digest sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr));
    const OpenSslFloor::KeyContext makerCheck = OpenSslFloor::verifier(maker.get(), sha1.get());
    const OpenSslFloor::KeyContext deviceCheck = OpenSslFloor::verifier(device.get(), sha256.get());
    const OpenSslFloor::DigestContext hash(EVP_MD_CTX_new());
    if (!makerCheck || !deviceCheck || !hash)
        return -1;
    bool ok = true;
    const double start = threadCpuSeconds();
    unsigned char digest[EVP_MAX_MD_SIZE];
    for (const FloorDocument &doc : docs) {
        EVP_DigestInit_ex(hash.get(), sha1.get(), nullptr);
        EVP_DigestUpdate(hash.get(), doc.data.constData(), size_t(doc.makerEnd));
        EVP_DigestUpdate(hash.get(), doc.suffix.constData(), size_t(doc.suffix.size()));
        EVP_DigestFinal_ex(hash.get(), digest, nullptr);
        ok = EVP_PKEY_verify(makerCheck.get(), reinterpret_cast<const unsigned char *>(doc.makerSignature.constData()),
                             size_t(doc.makerSignature.size()), digest, 20) == 1 && ok;
        EVP_DigestInit_ex(hash.get(), sha256.get(), nullptr);
        EVP_DigestUpdate(hash.get(), doc.data.constData(), size_t(doc.tEnd));
        EVP_DigestFinal_ex(hash.get(), digest, nullptr);
        ok = EVP_PKEY_verify(deviceCheck.get(), reinterpret_cast<const unsigned char *>(doc.t.constData()),
                             size_t(doc.t.size()), digest, 32) == 1 && ok;
    }
    const double used = threadCpuSeconds() - start;
    ERR_clear_error();
    return ok ? used : -1;
}

// Fo on one thread: CPU seconds over the documents, negative on a failed check.
double measureOpenSslFloor(const std::vector<FloorDocument> &docs)
{
    return openSslFloorCpu(docs);
}

// Fo on `threads` threads at once, each over every document with keys of its
// own (the threads of one process share libcrypto's state, as the verifier's
// workers do): CPU seconds per document, negative on a failed check. What
// the cores and libcrypto give to n threads of pure cryptography.
double measureOpenSslFloorThreaded(const std::vector<FloorDocument> &docs, int threads)
{
    std::vector<double> used(size_t(threads), 0.0);
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&, i] { used[size_t(i)] = openSslFloorCpu(docs); });
    for (std::thread &thread : pool)
        thread.join();
    double total = 0;
    for (const double cpu : used) {
        if (cpu < 0)
            return -1;
        total += cpu;
    }
    return total / double(docs.size() * size_t(threads));
}

struct Run
{
    Timing timing;
    bool ok = false;
    QString message;
    int errors = 0;
    qint64 peakGrowth = 0; // peak resident size during the run over the size before it
};

Run runVerifier(const R7KELDiskCacheItem &item, int threads)
{
    Run run;
    R7KELDataVerifier verifier;
    verifier.setItem(item);
    verifier.setCatalog(R7DeviceDescriptionCatalog());
    verifier.setStaticKey(testMakerKey());
    verifier.setTrustedRoots({ testkit::makerRootCertificate() });
    verifier.setThreadCount(threads);
    QObject::connect(&verifier, &R7KELDataVerifier::ready, [&](bool ok, const QString &message, const QStringList &list) {
        run.ok = ok;
        run.message = message;
        run.errors = list.size();
    });
    // The peak is taken again from here (Linux: 5 in clear_refs resets VmHWM).
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    clear.close();
    const qint64 before = rssBytes();
    // On this thread: onStartup runs to the end before it returns.
    run.timing = timed([&] { verifier.onStartup(); });
    run.peakGrowth = procLine("/proc/self/status", "VmHWM").split(' ').value(0).toLongLong() * 1024 - before;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 documents = 100000;
    int threads = QThread::idealThreadCount();
    int signThreads = 3;
    int bodyPool = 0;
    bool prepareOnly = false;
    int profileRuns = 0;
    cpu_set_t allCores;
    CPU_ZERO(&allCores);
    sched_getaffinity(0, sizeof(allCores), &allCores);
    cpu_set_t oneCores = allCores;
    QString cacheDir = QCoreApplication::applicationDirPath() + QStringLiteral("/../bench-data");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents") && i + 1 < args.size())
            documents = args.at(++i).toLongLong();
        else if (args.at(i) == QLatin1String("--cache") && i + 1 < args.size())
            cacheDir = args.at(++i);
        else if (args.at(i) == QLatin1String("--threads") && i + 1 < args.size())
            threads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--sign-threads") && i + 1 < args.size())
            signThreads = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--body-pool") && i + 1 < args.size())
            bodyPool = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--prepare"))
            prepareOnly = true;
        else if (args.at(i) == QLatin1String("--profile") && i + 1 < args.size())
            profileRuns = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--one-cores") && i + 1 < args.size()) {
            if (!parseCores(args.at(++i), &oneCores))
                return fail(QStringLiteral("bad core list ") + args.at(i));
        }
        else
            return fail(QStringLiteral("unknown argument ") + args.at(i));
    }

    testkit::DeviceSpec spec = bench::threeVolumeDevice();
    const testkit::DeviceBuilder identity(spec);
    // Pooled bodies are never kept: a reported figure needs every document signed.
    const QString zip = QDir(cacheDir).filePath(QStringLiteral("verifier-%1-v%2%3.zip")
                                                    .arg(documents)
                                                    .arg(testkit::DeviceBuilder::version())
                                                    .arg(bodyPool > 0 ? QStringLiteral("-pool%1").arg(bodyPool) : QString()));
    QDir().mkpath(cacheDir);
    Timing setUp;
    if (!QFileInfo::exists(zip)) {
        bool written = false;
        setUp = timed([&] { written = !bench::keptArchive(zip, spec, documents, signThreads, bodyPool).isEmpty(); });
        if (!written)
            return fail(QStringLiteral("cannot write the archive ") + zip);
        std::printf("set-up: %lld documents written and signed on %d threads in %.1f s wall\n", documents,
                    signThreads, setUp.wall);
    }
    if (prepareOnly)
        return 0;

    QTemporaryDir temp(QDir(cacheDir).filePath(QStringLiteral("verifier_bench-XXXXXX")));
    if (!temp.isValid())
        return fail(QStringLiteral("no work folder"));
    R7KELDiskCache cache;
    cache.setDataPath(temp.path());
    R7KELDiskCacheItem item;
    item.uniq = identity.uniq();
    item.type = identity.deviceType();
    item.path = zip;
    const Timing putToCache = timed([&] { item.path = cache.putToCache(item) ? item.path : QString(); });
    if (item.path.isEmpty())
        return fail(QStringLiteral("cannot make the device folder"));

    // The floor's documents are copied out and the archive closed: its
    // directory would otherwise count in the verifier's peak memory.
    int entries = 0;
    std::vector<FloorDocument> floorDocs;
    {
        R7CacheArchive archive;
        if (!archive.open(item.path + QStringLiteral("/cache")))
            return fail(QStringLiteral("cannot open the archive"));
        entries = archive.count();
        floorDocs = floorDocuments(archive, item.uniq, 10000);
    }
    const QByteArray setUpPeak = procLine("/proc/self/status", "VmHWM");
    // What the archive's directory costs a reader that looks names up.
    qint64 directoryBytes = 0;
    {
        const qint64 before = rssBytes();
        R7CacheArchive archive;
        archive.open(item.path + QStringLiteral("/cache"));
        directoryBytes = rssBytes() - before;
    }
    const QByteArray loadBefore = procLine("/proc/loadavg", "").left(14);

    // For a profiler: the verifier alone with --threads, so many times, no floors.
    if (profileRuns > 0) {
        for (int r = 0; r < profileRuns; ++r) {
            const Run run = runVerifier(item, threads);
            const Usage &u = run.timing.usage;
            std::printf("%d threads wall %.2f s cpu %.2f us/doc (user %.2f, system %.2f), per 1000 docs %.1f waits, "
                        "%.1f preemptions, %.1f minor faults, %s\n",
                        threads, run.timing.wall, run.timing.cpu * 1e6 / double(documents),
                        u.user * 1e6 / double(documents), u.system * 1e6 / double(documents),
                        u.waits * 1e3 / double(documents), u.preempted * 1e3 / double(documents),
                        u.minorFaults * 1e3 / double(documents), run.ok ? "ok" : "FAILED");
        }
        return 0;
    }

    // The floors before, between and after the runs: on a shared machine one
    // figure moves by a fifth from minute to minute; the median of three
    // taken around the runs is the one they are set against.
    std::vector<double> opensslCpu;
    std::vector<double> mbedCpu;
    const auto floorRuns = [&] {
        Timing m;
        const double o = floorDocs.empty() ? -1 : measureOpenSslFloor(floorDocs);
        if (o < 0 || !measureMbedFloor(floorDocs, &m))
            return false;
        opensslCpu.push_back(o * 1e6 / double(floorDocs.size()));
        mbedCpu.push_back(m.cpu * 1e6 / double(floorDocs.size()));
        return true;
    };
    useCores(oneCores);
    if (!floorRuns())
        return fail(QStringLiteral("the floor's checks fail"));
    const Run one = runVerifier(item, 1);
    floorRuns();
    useCores(allCores);
    const double foThreadedBefore = measureOpenSslFloorThreaded(floorDocs, threads);
    const Run many = runVerifier(item, threads);
    const double foThreadedAfter = measureOpenSslFloorThreaded(floorDocs, threads);
    useCores(oneCores);
    floorRuns();
    if (foThreadedBefore < 0 || foThreadedAfter < 0)
        return fail(QStringLiteral("the threaded floor's checks fail"));
    for (const Run *run : { &one, &many }) {
        if (!run->ok)
            return fail(QStringLiteral("verifier reported %1 errors: %2").arg(run->errors).arg(run->message));
    }
    const double fo = median(opensslCpu);
    const double fm = median(mbedCpu);

    const double n = double(documents);
    std::printf("machine: %s, %d cores online, load before %s\n", procLine("/proc/cpuinfo", "model name").constData(),
                QThread::idealThreadCount(), loadBefore.constData());
    std::printf("documents %lld, archive entries %d; device folder made in %.2f s\n", documents, entries,
                putToCache.wall);
    std::printf("cores: floors and 1 thread on %s, %d threads on %s\n", coreList(oneCores).constData(), threads,
                coreList(allCores).constData());
    std::printf("Fo   OpenSSL floor (%zu docs)  cpu %8.2f us/doc (median of %.2f, %.2f, %.2f: before, between, after "
                "the runs)\n",
                floorDocs.size(), fo, opensslCpu[0], opensslCpu[1], opensslCpu[2]);
    std::printf("Fm   mbed TLS floor            cpu %8.2f us/doc (median of %.2f, %.2f, %.2f)\n", fm, mbedCpu[0],
                mbedCpu[1], mbedCpu[2]);
    const double foThreaded = (foThreadedBefore + foThreadedAfter) * 1e6 / 2;
    std::printf("Fo%-2d OpenSSL floor on %d threads cpu %8.2f us/doc (mean of %.2f, %.2f: before, after the %d-thread "
                "run), %.2f x Fo\n",
                threads, threads, foThreaded, foThreadedBefore * 1e6, foThreadedAfter * 1e6, threads,
                foThreaded / fo);
    for (const Run *run : { &one, &many }) {
        const int t = run == &one ? 1 : threads;
        const double cpu = run->timing.cpu * 1e6 / n;
        std::printf("(%s)  %2d thread%s wall %8.2f s  %8.2f us/doc  cpu %8.2f us/doc  cpu/Fo %.2f  cpu/Fm %.2f  "
                    "peak RSS growth %.1f MB (%.0f bytes/doc)\n",
                    run == &one ? "1" : "n", t, t == 1 ? " " : "s", run->timing.wall, run->timing.wall * 1e6 / n, cpu,
                    cpu / fo, cpu / fm, double(run->peakGrowth) / 1e6, double(run->peakGrowth) / n);
        const Usage &u = run->timing.usage;
        std::printf("     of it user %.2f, system %.2f us/doc; per 1000 docs %.1f minor faults, %.1f waits, %.1f "
                    "preemptions; cpu/Fo%d %.2f\n",
                    u.user * 1e6 / n, u.system * 1e6 / n, u.minorFaults * 1e3 / n, u.waits * 1e3 / n,
                    u.preempted * 1e3 / n, t, cpu / (run == &one ? fo : foThreaded));
    }
    const double speedUp = many.timing.wall > 0 ? one.timing.wall / many.timing.wall : 0.0;
    std::printf("speed-up %d threads over 1: %.2f (%.2f of %d)\n", threads, speedUp, speedUp / threads, threads);
    std::printf("archive directory with its name index: %.1f MB (%.0f bytes/entry); set-up peak %s\n",
                double(directoryBytes) / 1e6,
                double(directoryBytes) / double(std::max(entries, 1)), setUpPeak.constData());
    std::printf("load after: %s\n", procLine("/proc/loadavg", "").left(14).constData());
    return 0;
}
