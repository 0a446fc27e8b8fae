// Random subsystem specifications against a map with several files per
// subsystem: every mask index must stay inside the mask.
#include "R7Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Set up once per process. Whatever state SetLogSystems() leaves in the sink is still there
    // when the next input comes.
    static CGlobalDebugFileHandler *sink = [] {
        CGlobalDebugFileHandler::GlobalInitialize();
        CGlobalDebugFileHandler *s = CGlobalDebugFileHandler::instance();
        s->setConsoleOutStatus(0);
        s->suppressFileLogging(true);
        // "comm" is shared by two files, so there are fewer subsystems than files in the map.
        QMap<QString, QString> map{{QStringLiteral("main.cpp"), QStringLiteral("main")},
                                   {QStringLiteral("net.cpp"), QStringLiteral("comm")},
                                   {QStringLiteral("fsp.cpp"), QStringLiteral("comm")},
                                   {QStringLiteral("zip.cpp"), QStringLiteral("all")}};
        s->InitializeHashes(map);
        return s;
    }();
    const QString spec = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    sink->SetLogSystems(spec);
    // "other.cpp" is not in the map, which covers the lookup of a file without a subsystem.
    for (const char *file : {"main.cpp", "net.cpp", "fsp.cpp", "zip.cpp", "other.cpp"}) {
        sink->EnoughFile(QString::fromLatin1(file), 4);
        // The input serves twice: as the specification above and as the last argument here.
        sink->prettyLog(1, 4, QString(), QString::fromLatin1(file), 1, spec);
    }
    return 0;
}
