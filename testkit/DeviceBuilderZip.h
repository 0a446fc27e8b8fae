#pragma once

// The ZIP writer behind DeviceBuilder's archives: ZIP64, UT times, mode 0100644.
#include "DeviceBuilder.h"

#include <memory>

class QuaZip;

namespace testkit {

// An entry's bytes deflated ahead of writing, on any thread.
struct DeflatedEntry
{
    QByteArray deflated;
    quint32 crc = 0;
    qint64 size = 0;
};
DeflatedEntry deflateEntry(const QByteArray &bytes);

class ZipSink
{
public:
    ZipSink(const QString &path, const ZipOptions &options);
    ~ZipSink();
    ZipSink(const ZipSink &) = delete;
    ZipSink &operator=(const ZipSink &) = delete;

    // One entry as given.
    bool put(const QString &name, const QByteArray &bytes, const QDateTime &time, bool badCrc);
    // One entry deflated ahead: the same bytes put() writes for it.
    bool putDeflated(const QString &name, const DeflatedEntry &entry, const QDateTime &time);
    // One device file, with the options' duplicates, variants and bad CRCs.
    bool putFile(const BuiltFile &file);
    // Writes the extra entries and the directory; false when anything failed.
    bool close();

private:
    bool putRaw(const QString &name, const QByteArray &deflated, quint32 crc, qint64 size, const QDateTime &time);

    std::unique_ptr<QuaZip> m_zip;
    ZipOptions m_options;
    bool m_ok = false;
};

} // namespace testkit
