#pragma once

// The ZIP writer behind DeviceBuilder's archives: ZIP64, UT times, mode 0100644.
#include "DeviceBuilder.h"

#include <memory>

class QuaZip;

namespace testkit {

class ZipSink
{
public:
    ZipSink(const QString &path, const ZipOptions &options);
    ~ZipSink();
    ZipSink(const ZipSink &) = delete;
    ZipSink &operator=(const ZipSink &) = delete;

    // One entry as given.
    bool put(const QString &name, const QByteArray &bytes, const QDateTime &time, bool badCrc);
    // One device file, with the options' duplicates, variants and bad CRCs.
    bool putFile(const BuiltFile &file);
    // Writes the extra entries and the directory; false when anything failed.
    bool close();

private:
    std::unique_ptr<QuaZip> m_zip;
    ZipOptions m_options;
    bool m_ok = false;
};

} // namespace testkit
