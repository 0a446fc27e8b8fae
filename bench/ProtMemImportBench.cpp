// Import rate and database size of a device readout.
//
//   protmem_import_bench [--documents N] [--dir FOLDER]
//
// Generates N journal documents of volume 1 (not timed): receipts of five
// sale lines named from a vocabulary of Polish product names, paid in cash and
// by a named card, with 's' and 'v'; every 100th a daily report and every
// 200th an undated text document. Then runs the importers' order on a disk
// folder: SetPath, OpenDB, startTransaction, AddFile for each, fixTime,
// commitTransaction.

#include "R7DeviceDescription.h"
#include "R7ProtMem.h"
#include "SaleDocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <memory>
#include <vector>

namespace {

// The names are UTF-8 and must be read with fromUtf8. Entries can be added freely, because main
// takes the count from the array size.
const char *const kProducts[] = {
    "Masło", "Mleko", "Chleb", "Bułka", "Ser żółty", "Jogurt", "Śmietana", "Jajka", "Kiełbasa", "Szynka", "Pomidory",
    "Ogórki", "Ziemniaki", "Cebula", "Marchew", "Jabłka", "Gruszki", "Śliwki", "Banany", "Pomarańcze", "Cytryny",
    "Kawa", "Herbata", "Cukier", "Sól", "Mąka", "Makaron", "Ryż", "Kasza", "Olej", "Ocet", "Musztarda", "Ketchup",
    "Majonez", "Woda", "Sok", "Piwo", "Wino", "Czekolada", "Cukierki", "Ciastka", "Chipsy", "Orzechy", "Rodzynki",
    "Płatki", "Miód", "Dżem", "Pasztet", "Konserwa", "Sardynki", "Tuńczyk", "Łosoś", "Śledź", "Kurczak", "Wołowina",
    "Wieprzowina", "Indyk", "Parówki", "Boczek", "Smalec", "Twaróg", "Kefir", "Maślanka", "Lody", "Pizza", "Pierogi",
    "Gołąbki", "Bigos", "Żurek", "Barszcz", "Rosół", "Papier", "Ręczniki", "Mydło", "Szampon", "Pasta", "Szczoteczka",
    "Proszek", "Płyn", "Gąbka", "Worki", "Folia", "Baterie", "Żarówka", "Zapałki", "Świeca", "Gazeta", "Długopis",
};
// The generator multiplies by a literal 8 for these entries, so a change in their number must be
// made there too.
const char *const kVariants[] = {"ekstra", "light", "bio", "premium", "classic", "mini", "maxi", "family"};

int fail(const QString &what)
{
    std::fprintf(stderr, "protmem_import_bench: %s\n", qPrintable(what));
    return 1;
}

// Reads the high-water mark of resident memory, in a line such as "VmHWM: 5120 kB", where the
// result is 5120. Gives -1 when the file cannot be opened or has no such line.
long peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// CPU seconds of the process: on a shared machine the wall clock also counts
// the time spent waiting for a core.
double cpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    // Adds user and system time; the microseconds are divided as a double, so fractions of a
    // second survive.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// saleLines stays 0 for text documents and daily reports, so the sum over the run counts real sale
// lines.
struct Document
{
    QByteArray bytes;
    QString path;
    QDateTime filedate;
    int saleLines = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int count = 200000;
    QString folder;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--documents") && i + 1 < args.size())
            count = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size())
            folder = args.at(++i);
        else
            return fail(QStringLiteral("unknown argument %1").arg(args.at(i)));
    }
    std::unique_ptr<QTemporaryDir> temporary;
    if (folder.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>();
        folder = temporary->path();
    }
    // The same path is used after the commit to read the database size.
    const QString dbFile = QDir(folder).filePath(QStringLiteral("documents.db"));
    QFile::remove(dbFile);

    // Must agree with spec.layout in the generator, since this description goes along with each
    // generated document.
    R7DeviceDescription device;
    device.setEclayout(1);

    const int products = int(sizeof(kProducts) / sizeof(kProducts[0]));
    const QDateTime start(QDate(2024, 1, 2), QTime(7, 0), Qt::LocalTime);
    // Made one at a time between the timed imports, so the peak memory is the import's own.
    auto generate = [&](int n) {
        Document doc;
        // Spreads the files by digits of the number: 123456 becomes
        // 1/EJ0/DOC/1/23/45/00123456.BIN, with at most ten consecutive numbers sharing a folder.
        doc.path = QStringLiteral("1/EJ0/DOC/%1/%2/%3/%4.BIN")
                       .arg(n / 100000 % 10)
                       .arg(n / 1000 % 100, 2, 10, QLatin1Char('0'))
                       .arg(n / 10 % 100, 2, 10, QLatin1Char('0'))
                       .arg(n, 8, 10, QLatin1Char('0'));
        doc.filedate = start.addSecs(qint64(n) * 45);
        // Tested before the daily report, because multiples of 200 are also multiples of 100. In
        // each 200 documents there are one text, one report and 198 receipts.
        if (n % 200 == 0) {
            doc.bytes = testkit::textDocument(QStringLiteral("Wydruk niefiskalny %1").arg(n));
            return doc;
        }
        testkit::SaleDocumentSpec spec;
        spec.layout = 1;
        // Type 256 skips the block below, so it has no lines or payments and a total of 0.
        spec.type = n % 100 == 0 ? 256 : 258;
        spec.number = quint32(n);
        // The document's own date is 30 seconds before its file date and is given in UTC, while
        // the file date is local time.
        spec.date = doc.filedate.toUTC().addSecs(-30);
        spec.cashier = QStringLiteral("Kasjer %1").arg(n % 7);
        qint64 total = 0;
        if (spec.type == 258) {
            for (int line = 0; line < 5; ++line) {
                const int pick = (n * 7 + line * 13) % (products * 8);
                const qint64 price = 99 + (n * 31 + line * 17) % 4900;
                const qint64 quantity = 1 + (n + line) % 3;
                spec.lines.push_back({'a',
                                      QStringLiteral("%1 %2 %3")
                                          .arg(QString::fromUtf8(kProducts[pick % products]),
                                               QString::fromUtf8(kVariants[pick / products]))
                                          .arg(100 + pick % 400),
                                      quint8(line % 3), price, quantity * 1000, 3, price * quantity, 0,
                                      QStringLiteral("szt")});
                total += price * quantity;
            }
            // The second payment takes the remainder, so an odd total still adds up: document 1
            // totals 1821, paid as 910 and 911.
            spec.payments = {{0, total / 2, QString()}, {2, total - total / 2, QStringLiteral("Visa")}};
            doc.saleLines = 5;
        }
        spec.total = total;
        doc.bytes = testkit::saleDocument(spec);
        return doc;
    };

    R7ProtMem index;
    index.SetPath(folder);
    if (!index.OpenDB())
        return fail(index.lastError());
    // The adds, fixTime and the final commit share this one transaction.
    index.startTransaction();

    // Rates per 50000 documents show whether adding slows down as the database grows.
    const int slice = 50000;
    QElapsedTimer timer;
    qint64 importNs = 0;
    qint64 sliceNs = 0;
    std::vector<double> sliceRates;
    long long saleRows = 0;
    double importCpu = 0;
    for (int n = 0; n < count; ++n) {
        // Numbers start at 1; number 0 would be a text document.
        const Document doc = generate(n + 1);
        saleRows += doc.saleLines;
        // CPU time is read outside the wall-clock interval, so the wall time does not include
        // these calls.
        const double cpuBefore = cpuSeconds();
        // Restarted for each document, which leaves generation out of the sum.
        timer.start();
        const bool ok = index.AddFile(doc.bytes, doc.path, 1, doc.filedate, device);
        const qint64 ns = timer.nsecsElapsed();
        importCpu += cpuSeconds() - cpuBefore;
        if (!ok)
            return fail(QStringLiteral("%1: %2").arg(doc.path, index.lastError()));
        importNs += ns;
        sliceNs += ns;
        if ((n + 1) % slice == 0 || n + 1 == count) {
            // The last slice may be short: 120000 documents give slices of 50000, 50000 and 20000.
            // When the count is a multiple of 50000, the last slice is a full one and no empty
            // slice follows.
            const int inSlice = (n + 1) % slice == 0 ? slice : (n + 1) % slice;
            sliceRates.push_back(inSlice / (sliceNs / 1e9));
            sliceNs = 0;
        }
    }
    // fixTime and the commit are timed separately and are not part of import_s or the rates.
    timer.start();
    if (!index.fixTime(device))
        return fail(QStringLiteral("fixTime failed"));
    const double fixSeconds = timer.nsecsElapsed() / 1e9;
    timer.start();
    if (!index.commitTransaction())
        return fail(index.lastError());
    const double commitSeconds = timer.nsecsElapsed() / 1e9;

    const double importSeconds = importNs / 1e9;
    // Read after the commit, because until then changed pages may still be in memory and not in
    // the file.
    const qint64 dbBytes = QFileInfo(dbFile).size();
    std::printf("documents %d\nsale_rows %lld\nimport_s %.3f\ndocs_per_s %.0f\nimport_cpu_s %.3f\n"
                "docs_per_cpu_s %.0f\n",
                count, saleRows, importSeconds, count / importSeconds, importCpu, count / importCpu);
    for (size_t i = 0; i < sliceRates.size(); ++i)
        std::printf("docs_per_s_slice_%zu %.0f\n", i + 1, sliceRates[i]);
    // Sale rows are divided by the wall time of the AddFile calls. A peak_rss_kib of -1 means that
    // the value could not be read.
    std::printf("sale_rows_per_s %.0f\nfixtime_s %.3f\ncommit_s %.3f\ndb_bytes %lld\ndb_bytes_per_doc %.0f\n"
                "peak_rss_kib %ld\n",
                saleRows / importSeconds, fixSeconds, commitSeconds, static_cast<long long>(dbBytes),
                double(dbBytes) / count, peakRssKiB());
    return 0;
}
