// Any field values of the documents filter panel: the statement built from
// them must be the one its switches give with harmless texts (user texts only
// ever become bound values), and it must prepare on a real index.
#include "DocumentFilter.h"
#include "DocumentIndex.h"
#include "ListStatements.h"
#include "MainWindowFuzzInput.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// Builds the one index shared by all runs and returns the same connection each time. The statics
// are set up in order on the first call: the application must exist before addDatabase, which
// loads the driver plugin, and the folder before the file written into it. argc and argv are
// static because QCoreApplication keeps referring to them.
QSqlDatabase &database()
{
    static int argc = 1;
    static char name[] = "fuzz_document_filter";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir dir;
    // A failed set-up aborts at once, since no statement could be prepared against a missing
    // index.
    static QSqlDatabase db = [] {
        testkit::IndexDocument d;
        d.docid = 1;
        d.filepath = QStringLiteral("a");
        d.docdate = QStringLiteral("2024-03-01 10:00:00");
        d.payments = {{0, QStringLiteral("GOTÓWKA")}};
        if (!testkit::writeDocumentIndex(dir.path(), {d}))
            std::abort();
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz_document_filter"));
        c.setDatabaseName(dir.filePath(QStringLiteral("documents.db")));
        if (!c.open())
            std::abort();
        return c;
    }();
    return db;
}

// Both modes read the same bytes in the same order, so switches, codes, dates and numbers come out
// equal and only the four texts can differ.
DocumentFilterFields decode(FuzzInput &in, bool harmless)
{
    DocumentFilterFields f;
    auto text = [&] {
        const QString t = in.text();
        // The text is consumed before it is replaced, which keeps the two readers in step. Blank
        // stays blank and everything else becomes "x", so "  " gives an empty string and "O'Neil"
        // gives "x"; whether a field is filled in is thus the same in both decodes.
        return harmless ? QString(t.trimmed().isEmpty() ? QString() : QStringLiteral("x")) : t;
    };
    f.typeIndex = in.byte() % 4;
    static const int codes[] = {-1, 1, 2, 256, 257, 258, 259, 260, 261, 513, 514, 999};
    // The byte wraps over the twelve codes: 13 selects index 1, the code 1.
    f.typeCode = codes[in.byte() % (sizeof codes / sizeof *codes)];
    f.typeText = text();
    f.statusEnabled = in.flag();
    f.statusIndex = in.byte() % 3;
    f.useDates = in.flag();
    // The two ends are drawn separately, each from 2020-01-01 to 2020-09-12, so a range may run
    // backwards.
    f.dateFrom = QDate(2020, 1, 1).addDays(in.byte());
    f.dateTo = QDate(2020, 1, 1).addDays(in.byte());
    f.useTimes = in.flag();
    f.timeFrom = QTime(in.byte() % 24, in.byte() % 60);
    f.timeTo = QTime(in.byte() % 24, in.byte() % 60);
    f.dateAndTime = in.flag();
    f.useNumbers = in.flag();
    f.numbersEnabled = in.flag();
    f.numberKind = in.byte() % 3;
    f.numberFrom = in.int32();
    f.numberTo = in.int32();
    f.withNip = in.flag();
    f.nip = text();
    f.withTotal = in.flag();
    f.totalFrom = in.int32() / 100.0;
    f.totalTo = in.int32() / 100.0;
    f.withSysnum = in.flag();
    f.sysnum = text();
    f.withTransact = in.flag();
    f.transact = text();
    f.cashierEnabled = in.flag();
    f.cashier = text();
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QSqlDatabase &db = database();
    FuzzInput real(data, size);
    // A second reader over the same bytes; sharing one would start the harmless decode where the
    // real one stopped.
    FuzzInput plain(data, size);
    const DocumentFilterFields fields = decode(real, false);
    const DocumentFilterFields harmless = decode(plain, true);
    // Read once, from the bytes after the fields, and given to both builds, so the payment choice
    // cannot cause a difference between them.
    PayformSelection payforms {real.flag(), {}, QStringLiteral("GOTÓWKA")};
    for (int i = real.byte() % 4; i > 0; --i)
        payforms.ticked << (real.flag() ? QVariant(real.int32()) : QVariant(real.text()));
    const QMap<int, PayformInfo> forms {{1, {1, 0, QStringLiteral("GOTÓWKA")}}, {9, {9, 9, QStringLiteral("GOTÓWKA")}}};
    const DocumentFilterResult result = DocumentFilter::build(fields, payforms, forms, 0);
    const DocumentFilterResult reference = DocumentFilter::build(harmless, payforms, forms, 0);
    // Only the names of the bound values are compared, as their contents are expected to differ. A
    // difference in the condition means that a text has reached the SQL itself.
    if (result.warning != reference.warning || result.where != reference.where
        || result.binds.keys() != reference.binds.keys())
        std::abort();
    if (!result.warning.isEmpty())
        return 0;
    const QString sql = ListStatements::documentsStatement(result.where, result.payformIds,
                                                           ListStatements::documentSortText(0, 0));
    QSqlQuery query(db);
    // Preparing makes SQLite parse the statement and resolve its tables and columns without
    // running it, so no values need binding.
    if (!query.prepare(sql))
        std::abort();
    return 0;
}
