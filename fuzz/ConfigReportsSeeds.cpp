// Writes the seeds of fuzz_config_reports: the configuration reports' test
// fixtures (the register's documents for each switch setting, the current
// configuration's sorts) and truncations of every document.
#include "ConfigReportFixtures.h"
#include "ConfigReportsFuzz.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: configreports_seeds <corpus folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    int n = 0;
    const auto write = [&](quint8 switches, const QVector<QByteArray> &docs) {
        QFile file(out.filePath(QStringLiteral("seed-%1").arg(++n, 3, 10, QLatin1Char('0'))));
        return file.open(QIODevice::WriteOnly) && file.write(configfuzz::encode(switches, docs)) >= 0;
    };
    bool ok = true;
    // Switches: layout (low bits mod 3), flag bits (bits 2-3), virtual (bit 4).
    for (quint8 switches : {quint8(1), quint8(2 | 0x0C | 0x10), quint8(0 | 0x04), quint8(1 | 0x08)}) {
        const int layout = switches % 3;
        QVector<QByteArray> docs;
        for (const configfix::Document &doc : configfix::registerDocuments(layout, switches & 0x04))
            docs.append(doc.bytes);
        ok &= write(switches, docs.mid(0, configfuzz::kMaxDocuments));
    }
    // Each register document alone, then cut in half and to its first record header.
    for (const configfix::Document &doc : configfix::registerDocuments(1, false)) {
        if (doc.bytes.isEmpty())
            continue;
        ok &= write(1, {doc.bytes});
        ok &= write(1 | 0x0C, {doc.bytes.left(doc.bytes.size() / 2)});
        ok &= write(0x11, {doc.bytes.left(9)});
    }
    return ok ? 0 : 1;
}
