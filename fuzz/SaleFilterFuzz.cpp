// Any field values of the sale-line filter panel, the product name included:
// the statement built from them must be the one its switches give with
// harmless texts (user texts only ever become bound values), and it must run
// with its values on a small index, in the form the filter chose, giving
// rows or an SQLite error (a bad full-text expression is the user's).
#include "DocumentIndex.h"
#include "ListStatements.h"
#include "MainWindowFuzzInput.h"
#include "SaleFilter.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// For preparing the index alone: a failure here means the test data is broken, so it aborts
// instead of passing as an SQL error.
void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        std::abort();
}

QSqlDatabase &database()
{
    // Local statics are destroyed in reverse order, so the database handle goes before the folder
    // and the application it depends on.
    static int argc = 1;
    static char name[] = "fuzz_sale_filter";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static QTemporaryDir dir;
    static QSqlDatabase db = [] {
        testkit::IndexDocument d;
        d.docid = 1;
        d.filepath = QStringLiteral("a");
        d.docdate = QStringLiteral("2024-03-01 10:00:00");
        d.docnumber = 1;
        d.fiscalnumber = 1;
        d.cashier = QStringLiteral("Łucja");
        d.nip = QStringLiteral("5260001246");
        d.payments = {{0, QStringLiteral("GOTÓWKA")}, {7, QStringLiteral("KARTA")}};
        if (!testkit::writeDocumentIndex(dir.path(), {d}))
            std::abort();
        QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuzz_sale_filter"));
        c.setDatabaseName(dir.filePath(QStringLiteral("documents.db")));
        if (!c.open())
            std::abort();
        // Two lines of document 1 that differ in storno, VAT, value and name, so that filters can
        // tell them apart. The names bring in a Polish letter and the characters '-', '.' and '%'.
        run(c, QStringLiteral("INSERT INTO sale (docid,cancelled,storno,doctype,docnum,fiscalnumber,vat,value,"
                              "saledate,recidx,volid,name,filepath,quantity,quantitydiv,price,jm,quantitynorm) VALUES "
                              "(1,0,0,258,1,1,0,115,'2024-03-01 10:00:00',2,1,'Chleb żytni','a',1000,3,115,'szt',"
                              "1000),(1,0,1,258,1,1,2,1250,'2024-03-01 10:00:00',3,1,'Towar-C.D 50%','a',1000,3,"
                              "1250,'szt',1000)"));
        // The full-text command 'rebuild' makes the index anew from its content, so it runs after
        // the sale rows are in.
        run(c, QStringLiteral("INSERT INTO textindex(textindex) VALUES('rebuild')"));
        return c;
    }();
    return db;
}

// A name of up to 4095 UTF-16 units (FuzzInput's texts stop at 63).
QString longText(FuzzInput &in)
{
    // Two bytes make the length: 4101 becomes 4101 % 4096 = 5. The loop also stops at the end of
    // input, so a short input does not yield thousands of NUL characters.
    const int length = ((in.byte() << 8) | in.byte()) % 4096;
    QString s;
    for (int i = 0; i < length && !in.atEnd(); ++i)
        s += QChar(char16_t((in.byte() << 8) | in.byte()));
    return s;
}

// Reads the same bytes in the same order whether harmless or not; the flag changes texts only
// after they are read. A read that depended on it would put the two decodings out of step and make
// the comparison meaningless.
SaleFilterFields decode(FuzzInput &in, bool harmless)
{
    // Keeps whether a text is blank, since that may decide if a condition is added: "  " becomes
    // empty and "abc" becomes "x".
    auto plain = [harmless](const QString &t) {
        return harmless ? QString(t.trimmed().isEmpty() ? QString() : QStringLiteral("x")) : t;
    };
    SaleFilterFields f;
    f.lineTypeEnabled = in.flag();
    f.lineTypeIndex = in.byte() % 3;
    f.docTypeEnabled = in.flag();
    f.docTypeIndex = in.byte() % 3;
    f.statusEnabled = in.flag();
    f.statusIndex = in.byte() % 3;
    f.nonfiscal = in.flag();
    f.vatEnabled = in.flag();
    f.vatIndex = in.byte() % 8;
    f.nameEnabled = in.flag();
    f.advanced = in.flag();
    f.name = plain(longText(in));
    f.useDates = in.flag();
    // Up to 255 days on, so to 2024-09-12. The sale rows' date, 2024-03-01, is offset 60. The two
    // dates are drawn independently, so the range may be reversed.
    f.dateFrom = QDate(2024, 1, 1).addDays(in.byte());
    f.dateTo = QDate(2024, 1, 1).addDays(in.byte());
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
    f.nip = plain(in.text());
    f.useValues = in.flag();
    // Two decimals: 12345 becomes 123.45. Negative and reversed bounds are possible.
    f.valueFrom = in.int32() / 100.0;
    f.valueTo = in.int32() / 100.0;
    f.cashierEnabled = in.flag();
    f.cashier = plain(in.text());
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QSqlDatabase &db = database();
    // Two readers over the same input, one per decoding; after that only the first is read
    // further.
    FuzzInput real(data, size);
    FuzzInput plain(data, size);
    const SaleFilterFields fields = decode(real, false);
    const SaleFilterFields harmless = decode(plain, true);
    PayformSelection payforms {real.flag(), {}, QStringLiteral("GOTÓWKA")};
    // Up to three ticked entries, numbers or texts. Both builds get the same selection, so it
    // cannot cause a difference between them.
    for (int i = real.byte() % 4; i > 0; --i)
        payforms.ticked << (real.flag() ? QVariant(real.int32()) : QVariant(real.text()));
    // The kinds and names, 0 and 7, match the payments written into the index by database().
    const QMap<int, PayformInfo> forms {{1, {1, 0, QStringLiteral("GOTÓWKA")}}, {2, {2, 7, QStringLiteral("KARTA")}}};
    const SaleFilterResult result = SaleFilter::build(fields, payforms, forms, 0);
    const SaleFilterResult reference = SaleFilter::build(harmless, payforms, forms, 0);
    // Bound values are left out of the comparison because they differ by intent; their names must
    // agree. A user text that got into the statement would make the two where parts differ.
    if (result.warning != reference.warning || result.where != reference.where
        || result.binds.keys() != reference.binds.keys() || result.fullText != reference.fullText
        || result.payformIds != reference.payformIds)
        std::abort();
    // With a warning no statement is run, but the warning itself has already been compared.
    if (!result.warning.isEmpty())
        return 0;
    // The sort choice, 0 to 12, comes from the input's length, so it uses up no bytes.
    const QString sql = ListStatements::saleStatement(result.where, result.payformIds,
                                                      ListStatements::saleSortText(int(size % 13), 0),
                                                      result.fullText);
    QSqlQuery query(db);
    // The user's texts are not bound yet, so a failure here lies in the built statement and not in
    // a bad expression.
    if (!query.prepare(sql))
        std::abort();
    for (auto it = result.binds.constBegin(); it != result.binds.constEnd(); ++it)
        query.bindValue(it.key(), it.value());
    // Rows, or the database's error for the user's expression.
    if (query.exec()) {
        // SQLite computes rows while they are fetched, so reading to the end is what runs the
        // whole query.
        while (query.next()) {
        }
    } else if (query.lastError().type() == QSqlError::NoError) {
        // A failed exec() has to report an error; a failure without one is not accepted.
        std::abort();
    }
    return 0;
}
