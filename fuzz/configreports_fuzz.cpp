// Both configuration reports over any journal documents. The first byte
// chooses the journal layout, the program flag bits (none, 0x1000000,
// 0x2000000, both) and a virtual device; the rest is up to 16 documents,
// written into a small cache archive and listed in order with one missing
// entry. Checks: each report returns 0 and its lines stay within a fixed
// multiple of what it was given.
#include "ConfigChangeReport.h"
#include "ConfigReportsFuzz.h"
#include "CurrentConfigReport.h"
#include "DeviceBuilderZip.h"
#include "R7KELReportParams.h"
#include "R7ProtMemFile.h"
#include "R7StringFormatter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString cacheFolder()
{
    static QTemporaryDir *dir = new QTemporaryDir;
    return dir->path();
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_config_reports: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const quint64 kFlags[] = {0, 0x1000000, 0x2000000, 0x3000000};
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const quint8 switches = data[0];
    R7KELReportParams params;
    params.deviceDescription.setEclayout(switches % 3);
    params.deviceDescription.setFlags(kFlags[(switches >> 2) & 3]);
    const bool virtualDevice = switches & 0x10;
    params.deviceDescription.setFmlayout(virtualDevice ? 2 : 1);
    params.deviceDescription.setIsVirtual(virtualDevice);
    params.deviceFolder = cacheFolder();
    params.uniqueNumber = QStringLiteral("ABC12345678901");

    const QVector<QByteArray> documents = configfuzz::decode(input);
    long records = 0;
    {
        testkit::ZipSink zip(cacheFolder() + QStringLiteral("/cache"), testkit::ZipOptions());
        const QDateTime time(QDate(2024, 3, 4), QTime(7, 30, 1), Qt::UTC);
        for (int i = 0; i < documents.size(); ++i) {
            const QString name = QStringLiteral("1/EJ0/DOC/0/00/00/%1.BIN").arg(i + 1, 8, 10, QLatin1Char('0'));
            check(zip.put(name, documents.at(i), time, false), "cannot write the archive");
            params.documents.append({QStringLiteral("2024-03-04 08:30:01"), name});
            R7ProtMemFile parsed;
            if (parsed.parse(documents.at(i), params.deviceDescription))
                records += long(parsed.catalog().size());
        }
        check(zip.close(), "cannot close the archive");
    }
    params.documents.append({QString(), QStringLiteral("1/EJ0/DOC/0/00/00/99999999.BIN")});

    // Every record prints at most a change entry and a block of a few lines;
    // the frame, the device and taxpayer sections are fixed.
    const long bound = 16 * (records + long(params.documents.size()) + 40);
    {
        ConfigChangeReport report;
        R7StringFormatter out;
        check(report.generate(&params, &out) == 0, "the register failed");
        check(out.lines().size() < bound, "the register grew out of bounds");
    }
    {
        CurrentConfigReport report;
        R7StringFormatter out;
        check(report.generate(&params, &out) == 0, "the current configuration failed");
        check(out.lines().size() < bound, "the current configuration grew out of bounds");
    }
    return 0;
}
