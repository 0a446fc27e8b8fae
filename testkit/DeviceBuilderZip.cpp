// ZIP output of DeviceBuilder, written with QuaZip directly so that no reader
// of the project has a say in the layout it is later checked against.
#include "DeviceBuilder.h"

#include "DeviceBuilderPrivate.h"
#include "DeviceBuilderZip.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QUuid>

namespace testkit {

namespace {

// One stream per thread, reset between entries: a fresh stream per entry
// costs more than deflating a document (its buffers are allocated, cleared and
// handed back every time), and a reset stream writes the same bytes.
class ThreadDeflater
{
public:
    // Negative window bits make zlib write a bare deflate stream without its own header and
    // checksum, which is the form a ZIP entry holds.
    ThreadDeflater() { m_ok = deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~ThreadDeflater()
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    // zlib's internal state belongs to one z_stream, so a copy would end the same state twice.
    ThreadDeflater(const ThreadDeflater &) = delete;
    ThreadDeflater &operator=(const ThreadDeflater &) = delete;

    QByteArray deflate(const QByteArray &data)
    {
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            qFatal("testkit: no deflate stream");
        // deflateBound gives the worst-case size for this input, so one Z_FINISH call can reach
        // Z_STREAM_END without a loop that grows the buffer.
        QByteArray out(int(deflateBound(&m_stream, uLong(data.size()))), '\0');
        m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        m_stream.avail_in = uInt(data.size());
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data());
        m_stream.avail_out = uInt(out.size());
        if (::deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            qFatal("testkit: deflate did not finish");
        // total_out counts from the last deflateReset, so it is the length of this entry alone.
        out.resize(int(m_stream.total_out));
        return out;
    }

private:
    z_stream m_stream {};
    bool m_ok = false;
};

QByteArray rawDeflate(const QByteArray &data)
{
    thread_local ThreadDeflater deflater;
    return deflater.deflate(data);
}

QString lowered(const QString &name, const ZipOptions &options)
{
    return options.lowerCaseNames ? name.toLower() : name;
}

// Flips the case of the first letter and leaves the rest: "12ab.bin" becomes "12Ab.bin". A name
// without letters comes back unchanged.
QString caseVariant(const QString &name)
{
    QString out = name;
    for (int i = 0; i < out.size(); ++i) {
        if (out[i].isLetter()) {
            out[i] = out[i].isUpper() ? out[i].toLower() : out[i].toUpper();
            break;
        }
    }
    return out;
}

} // namespace

// Touches no sink, so entries can be prepared on several threads and handed to
// ZipSink::putDeflated one by one. The CRC and size are those of the uncompressed bytes, as ZIP
// headers want them.
DeflatedEntry deflateEntry(const QByteArray &bytes)
{
    DeflatedEntry entry;
    entry.deflated = rawDeflate(bytes);
    entry.crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    entry.size = bytes.size();
    return entry;
}

ZipSink::ZipSink(const QString &path, const ZipOptions &options)
    : m_zip(std::make_unique<QuaZip>(path))
    , m_options(options)
{
    m_zip->setZip64Enabled(true);
    m_zip->setOsCode(3); // Unix, so readers take the mode from the external attributes
    // Without descriptors, the CRC and sizes stand in the local header in front of the data.
    m_zip->setDataDescriptorWritingEnabled(false);
    m_ok = m_zip->open(QuaZip::mdCreate);
}

// Closes the archive when close() was not called or gave up early after a failed entry; the extra
// entries are not added then.
ZipSink::~ZipSink()
{
    if (m_zip->isOpen())
        m_zip->close();
}

bool ZipSink::put(const QString &name, const QByteArray &bytes, const QDateTime &time, bool badCrc)
{
    if (!m_ok)
        return false;
    // The raw path is needed here because QuaZip otherwise computes the CRC itself. XOR with a
    // non-zero constant always gives a different value, while the deflated data stays intact.
    if (badCrc) {
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        return putRaw(name, rawDeflate(bytes), crc ^ 0x5A5A5A5Au, bytes.size(), time);
    }
    QuaZipNewInfo info(name);
    info.dateTime = time.toLocalTime();
    // The upper 16 bits hold the Unix mode: octal 0100644 is a regular file with rw-r--r--.
    info.externalAttr = quint32(0100644) << 16;
    info.extraLocal = devbuild::utHeaderLocal(time);
    info.extraGlobal = devbuild::utHeaderCentral(time);
    QuaZipFile file(m_zip.get());
    bool ok = file.open(QIODevice::WriteOnly, info, nullptr, 0, m_options.stored ? 0 : Z_DEFLATED);
    ok = ok && file.write(bytes) == bytes.size();
    file.close();
    // A failure sticks: once m_ok is false, later puts return at once and close() reports it. The
    // error is read after file.close(), so that errors from finishing the entry count too.
    m_ok = ok && file.getZipError() == ZIP_OK;
    return m_ok;
}

bool ZipSink::putDeflated(const QString &name, const DeflatedEntry &entry, const QDateTime &time)
{
    if (!m_ok)
        return false;
    // The entry is already compressed and cannot be written as stored, so this combination fails
    // the whole sink.
    if (m_options.stored)
        return m_ok = false;
    return putRaw(name, entry.deflated, entry.crc, entry.size, time);
}

bool ZipSink::putRaw(const QString &name, const QByteArray &deflated, quint32 crc, qint64 size,
                     const QDateTime &time)
{
    QuaZipNewInfo info(name);
    info.dateTime = time.toLocalTime();
    info.externalAttr = quint32(0100644) << 16;
    info.extraLocal = devbuild::utHeaderLocal(time);
    info.extraGlobal = devbuild::utHeaderCentral(time);
    // In raw mode QuaZip sees only the deflated bytes, so the caller must supply the original size
    // and CRC.
    info.uncompressedSize = ulong(size);
    QuaZipFile file(m_zip.get());
    bool ok = file.open(QIODevice::WriteOnly, info, nullptr, crc, Z_DEFLATED, Z_DEFAULT_COMPRESSION, true);
    ok = ok && file.write(deflated) == deflated.size();
    file.close();
    m_ok = ok && file.getZipError() == ZIP_OK;
    return m_ok;
}

// The option lists are matched against f.name as built, before any lowering. A duplicate goes in
// first, two seconds older and with other content, so the real file is the later of two entries
// with the same name. Results of the single puts gather in m_ok.
bool ZipSink::putFile(const BuiltFile &f)
{
    const QString name = lowered(f.name, m_options);
    const bool badCrc = m_options.badCrcNames.contains(f.name);
    if (m_options.duplicateNames.contains(f.name))
        put(name, QByteArrayLiteral("an earlier copy of ") + f.name.toLatin1(), f.time.addSecs(-2), false);
    put(name, f.bytes, f.time, badCrc);
    if (m_options.caseVariantNames.contains(f.name))
        put(caseVariant(name), f.bytes, f.time, false);
    return m_ok;
}

bool ZipSink::close()
{
    if (!m_ok)
        return false;
    // The extra entries come after all others, with a fixed time so that it does not vary between
    // runs.
    for (const auto &extra : m_options.extraEntries)
        put(extra.first, extra.second, QDateTime(QDate(2024, 3, 4), QTime(12, 0, 1), Qt::UTC), false);
    // Closing writes the central directory, so the error code is final only afterwards.
    m_zip->close();
    return m_ok && m_zip->getZipError() == ZIP_OK;
}

bool DeviceBuilder::writeCacheZip(const QString &path, const ZipOptions &options) const
{
    ZipSink sink(path, options);
    for (const BuiltFile &f : files())
        sink.putFile(f);
    return sink.close();
}

bool DeviceBuilder::writeExportZip(const QString &path, const ZipOptions &options) const
{
    ZipSink sink(path, options);
    QDateTime last;
    for (const BuiltFile &f : files()) {
        sink.putFile(f);
        // Keeps the newest time whatever the order of the files, so device.json is dated six
        // seconds after it.
        last = std::max(last, f.time);
    }
    sink.put(QStringLiteral("device.json"), deviceJson(), last.addSecs(6), false);
    return sink.close();
}

// Puts device.json beside the archive, not inside it as writeExportZip does. Returns the new
// folder's path, or an empty string when a step fails; what was already written then stays on
// disk.
QString DeviceBuilder::writeDeviceFolder(const QString &cacheRoot, const ZipOptions &options) const
{
    const QString folder = cacheRoot + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDir().mkpath(folder) || !writeCacheZip(folder + QStringLiteral("/cache"), options))
        return {};
    QFile json(folder + QStringLiteral("/device.json"));
    const QByteArray text = deviceJson();
    if (!json.open(QIODevice::WriteOnly) || json.write(text) != text.size())
        return {};
    return folder;
}

} // namespace testkit
