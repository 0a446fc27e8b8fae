// "debug.ini" is written by hand: any bytes must read into switches without a
// crash and apply to the log sink. The UDP copy is never switched on here, so
// fuzzed addresses never reach the network.
#include "CGlobalDebugFileHandler.h"
#include "R7DebugIni.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

// A sink that takes every setting and writes nowhere: it is never made ready.
CGlobalDebugFileHandler &quietSink()
{
    static CGlobalDebugFileHandler *sink = [] {
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *s = CGlobalDebugFileHandler::instance();
        s->suppressFileLogging(true);
        return s;
    }();
    return *sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    static quint64 counter = 0;
    // QSettings keeps a parsed INI file per path: every input gets a new name.
    const QString path = dir.filePath(QStringLiteral("debug-%1.ini").arg(++counter));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    const R7DebugIni ini = R7DebugIni::read(path);
    QFile::remove(path);
    if (!ini.present)
        std::abort();
    if (ini.port == 0 && ini.ip != QLatin1String("127.0.0.1"))
        std::abort(); // the address is read only with a port
    ini.applyLogSettings(quietSink());
    return 0;
}
