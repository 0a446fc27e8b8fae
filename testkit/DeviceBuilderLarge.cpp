// Large devices for benchmarks: documents are made, signed on all cores and
// written in batches, so memory stays flat whatever the count.
#include "DeviceBuilder.h"

#include "DeviceBuilderPrivate.h"
#include "DeviceBuilderZip.h"
#include "FiscalTime.h"
#include "FmFiles.h"
#include "MediumDescription.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <functional>
#include <thread>

namespace testkit {

using namespace devbuild;

namespace {

// Documents held in memory at once: each batch is generated, signed and handed to the sink before
// the next begins. Only the reuse pool outlives a batch.
constexpr int kBatch = 2048;

// Runs body once for each index below count and returns when all are done. The order is not fixed,
// so a body may write only to the element of its own index.
void parallelFor(int count, int threads, const std::function<void(int)> &body)
{
    // Short runs, such as a volume's last few documents, stay on the calling thread and go in
    // order.
    if (threads <= 1 || count < 64) {
        for (int i = 0; i < count; ++i)
            body(i);
        return;
    }
    // The shared counter hands out the indices. fetch_add returns the old value, so no two workers
    // get the same one, and a worker with a slow item simply takes fewer.
    std::atomic<int> next { 0 };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                body(i);
        });
    }
    // The workers hold next, count and body by reference, so they must end before this function
    // returns.
    for (std::thread &thread : pool)
        thread.join();
}

QDateTime largeTime(const DeviceSpec &spec, qint64 i)
{
    // Even steps keep the odd seconds of the first time.
    return spec.firstTime.toUTC().addSecs(i * 32);
}

// The documents' entries may come deflated ahead (on the signing threads), the
// other files never do.
using FileSink = std::function<bool(const BuiltFile &, const DeflatedEntry *)>;

// Goes through the same ordinals as the document loop, with the same largeType and largeTime, so
// the records agree with the documents in type and time. Only types 1 and 256 leave a record here.
bool writeFiscalMemory(const ResolvedDevice &dev, qint64 documents, const FileSink &sink)
{
    FmBuilder fm = fiscalMemoryBuilder(dev);
    quint16 daily = 0;
    for (qint64 i = 0; i < documents; ++i) {
        bool cancelled;
        const int type = largeType(i, &cancelled);
        const quint32 seconds = quint32(secondsSince2000(largeTime(dev.spec, i)));
        if (type == 1) {
            FmFiscalization f;
            f.nip = FmText(QStringLiteral("5252344078"));
            f.serialNo = FmText(QStringLiteral("ABC12345678"));
            f.currency = FmText(QStringLiteral("PLN"));
            f.vat = { 0x2300, 0x0800, 0x0500, 0x0000, 0xEEEE, 0xFFFF, 0xFFFF };
            fm.fiscalization(seconds, f);
        } else if (type == 256) {
            FmDaily d;
            d.receipts = 3;
            d.startSale = seconds - 3600;
            d.endSale = seconds - 60;
            fm.daily(seconds, ++daily, d);
        }
    }
    // Four seconds before the first document; the first volume's own files get two seconds before
    // it, so file times rise in the order of writing.
    const QDateTime time = largeTime(dev.spec, 0).addSecs(-4);
    const QVector<QPair<QString, QByteArray>> set {
        { QStringLiteral("RECIDX.DAT"), fm.recIdx() }, { QStringLiteral("RECDATA.DAT"), fm.recData() },
        { QStringLiteral("CERT.DAT"), fm.certDat() },  { QStringLiteral("ECR_DATA.DAT"), fm.ecrData() },
        { QStringLiteral("SALE.DAT"), fm.saleDat() },
    };
    // Each file is followed by its .SIG, a JWS made over the bytes and the bare name, without the
    // FMEM/ folder.
    for (const auto &f : set) {
        JwsSpec jws;
        jws.leafDer = DeviceBuilder::deviceACertificate();
        if (!sink({ QStringLiteral("FMEM/") + f.first, f.second, time }, nullptr)
            || !sink({ QStringLiteral("FMEM/") + f.first + QStringLiteral(".SIG"), writeJws(f.second, f.first, jws),
                       time },
                     nullptr))
            return false;
    }
    return true;
}

bool writeVolumeFiles(const ResolvedDevice &dev, int volume, quint32 firstDoc, const QDateTime &time,
                      const FileSink &sink)
{
    const QString prefix = QStringLiteral("%1/EJ0/").arg(volume);
    const QByteArray medium
        = mediumDescription(5, dev.deviceType, volume, dev.spec.uniq, qint32(firstDoc), "BAA 12345678", "5252344078", 2);
    const QByteArray der = DeviceBuilder::deviceACertificate();
    // These bytes enter the hash behind KEY.SIG, together with the certificate, the unique number
    // and a zero byte. A reader has to use the device's byte order to get the same hash.
    const QByteArray volumeBytes = dev.spec.legacyLittleEndian ? u32le(quint32(volume)) : u32be(quint32(volume));
    return sink({ prefix + QStringLiteral("MEDIUM.DAT"), medium, time }, nullptr)
        && sink({ prefix + QStringLiteral("MEDIUM.SIG"),
                  threadSign(dev.makerKey, QCryptographicHash::Sha1, sha1(medium)), time },
                nullptr)
        && sink({ prefix + QStringLiteral("KEY.DER"), der, time }, nullptr)
        && sink({ prefix + QStringLiteral("KEY.SIG"),
                  threadSign(dev.makerKey, QCryptographicHash::Sha1,
                             sha1(der + dev.spec.uniq + QByteArray(1, '\0') + volumeBytes)),
                  time },
                nullptr);
}

// Both public writers end here. The sink is called from the calling thread alone and in document
// order, so it needs no locking; its first false stops the build.
bool writeLargeDevice(const DeviceSpec &spec, qint64 documents, int threads, int bodyPool, bool deflateAhead,
                      const FileSink &sink)
{
    DeviceSpec large = spec;
    // At least one volume must exist, since the share per volume below divides by their count.
    if (large.volumes.isEmpty()) {
        VolumeSpec v;
        v.number = 1;
        large.volumes = { v };
    }
    const ResolvedDevice dev = resolve(large);
    // hardware_concurrency may return 0 when the number of cores is unknown.
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (!dev.isVirtual && !writeFiscalMemory(dev, documents, sink))
        return false;

    // Rounded up, so the last volume takes the smaller rest: 10 documents on 3 volumes give 4, 4
    // and 2.
    const qint64 perVolume = (documents + dev.spec.volumes.size() - 1) / dev.spec.volumes.size();
    // One generator and one chainer serve all volumes, because running numbers and the chain carry
    // on from one volume to the next.
    Generator gen(dev, Bodies::Plain);
    Chainer chainer(dev);
    std::vector<DocWork> pool;
    qint64 i = 0;
    for (int v = 0; v < dev.spec.volumes.size(); ++v) {
        const int volume = dev.spec.volumes[v].number;
        const qint64 end = std::min(documents, i + perVolume);
        if (!writeVolumeFiles(dev, volume, quint32(i + 1), largeTime(dev.spec, i).addSecs(-2), sink))
            return false;
        while (i < end) {
            const int count = int(std::min<qint64>(kBatch, end - i));
            std::vector<DocWork> batch;
            batch.reserve(size_t(count));
            // Stays serial: the generator advances its counters with the documents, so they must
            // come in order.
            for (int k = 0; k < count; ++k) {
                PlanItem item;
                item.ordinal = int(i + k);
                item.volume = volume;
                item.fileNo = quint32(i + k + 1);
                item.type = largeType(i + k, &item.cancelled);
                // Changes every 500 documents: ordinals 0 to 499 get form 0, 500 to 999 form 1.
                item.form = int((i + k) / 500) % 2;
                item.time = largeTime(dev.spec, i + k);
                batch.push_back(gen.content(item));
                batch.back().tKey = TestKey::DeviceA;
            }
            // Decided once for the whole batch. With a bodyPool of 3000 the first two batches are
            // signed in full, though the pool fills midway through the second, and copying starts
            // at ordinal 4096.
            const bool reuse = bodyPool > 0 && qint64(pool.size()) >= bodyPool;
            if (!reuse) {
                parallelFor(count, threads, [&](int k) {
                    if (tIndependentOfChain(dev, batch[size_t(k)]))
                        signT(dev, batch[size_t(k)]);
                });
                // The chain depends on document order, so this pass is serial. signT runs here
                // only where computeM needs its result first.
                for (DocWork &w : batch) {
                    chainer.placeInChain(w);
                    if (!w.tSigned && tBeforeM(dev, w))
                        signT(dev, w);
                    chainer.computeM(w);
                }
                // With the chain settled, the remaining signatures no longer wait for one another.
                parallelFor(count, threads, [&](int k) {
                    DocWork &w = batch[size_t(k)];
                    if (!w.tSigned)
                        signT(dev, w);
                    finish(dev, w);
                });
            }
            for (int k = 0; k < count; ++k) {
                DocWork &w = batch[size_t(k)];
                // Only the bytes are replaced; entry name and time stay the document's own.
                // Ordinal 5000 with a bodyPool of 3000 takes pool element 2000.
                if (reuse)
                    w.bytes = pool[size_t((i + k) % bodyPool)].bytes;
                else if (qint64(pool.size()) < bodyPool)
                    pool.push_back(w);
            }
            // Sized beforehand, so the workers fill separate elements and nothing is reallocated
            // under them.
            std::vector<DeflatedEntry> deflated(deflateAhead ? size_t(count) : 0);
            if (deflateAhead)
                parallelFor(count, threads, [&](int k) { deflated[size_t(k)] = deflateEntry(batch[size_t(k)].bytes); });
            for (int k = 0; k < count; ++k) {
                const DocWork &w = batch[size_t(k)];
                if (!sink({ w.info.entry, w.bytes, w.time }, deflateAhead ? &deflated[size_t(k)] : nullptr))
                    return false;
            }
            i += count;
        }
    }
    return true;
}

} // namespace

bool DeviceBuilder::writeLarge(const DeviceSpec &spec, qint64 documents, const QString &zipPath, int threads,
                               int bodyPool)
{
    ZipSink zip(zipPath, ZipOptions());
    const bool written
        = writeLargeDevice(spec, documents, threads, bodyPool, true, [&](const BuiltFile &f, const DeflatedEntry *d) {
              return d ? zip.putDeflated(f.name, *d, f.time) : zip.put(f.name, f.bytes, f.time, false);
          });
    // close comes first so that it runs even after a failed write.
    return zip.close() && written;
}

bool DeviceBuilder::writeLargeTree(const DeviceSpec &spec, qint64 documents, const QString &dir, const Layout &layout,
                                   int threads, int bodyPool)
{
    // Starts at 1 to match the volume writeLargeDevice adds when the list is empty.
    int newest = 1;
    for (const VolumeSpec &v : spec.volumes)
        newest = std::max(newest, v.number);
    return writeLargeDevice(spec, documents, threads, bodyPool, false, [&](const BuiltFile &f, const DeflatedEntry *) {
        QString name;
        const QString volumePrefix
            = QStringLiteral("%1/EJ0/").arg(layout.kind == Layout::Volume ? layout.volume : newest);
        // For volume 2, "2/EJ0/MEDIUM.DAT" keeps its name in a Cache, becomes "EJ0/MEDIUM.DAT" on
        // a Device and "MEDIUM.DAT" on a Volume. A Device shows only the highest volume.
        if (layout.kind == Layout::Cache)
            name = f.name;
        else if (f.name.startsWith(QLatin1String("FMEM/")))
            name = layout.kind == Layout::FiscalMemory ? f.name.mid(5)
                                                       : (layout.kind == Layout::Device ? f.name : QString());
        else if (f.name.startsWith(volumePrefix) && layout.kind != Layout::FiscalMemory)
            name = layout.kind == Layout::Device ? f.name.mid(f.name.indexOf(QLatin1Char('/')) + 1)
                                                 : f.name.mid(volumePrefix.size());
        // A file outside the chosen layout is skipped and counts as success; false would end the
        // build.
        if (name.isEmpty())
            return true;
        const QString path = dir + QLatin1Char('/') + name;
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return false;
        QFile file(path);
        // Flushed before the time is set, as a later write of buffered data would change the
        // modification time again.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(f.bytes) == f.bytes.size()
            && file.flush() && file.setFileTime(f.time, QFileDevice::FileModificationTime);
    });
}

} // namespace testkit
