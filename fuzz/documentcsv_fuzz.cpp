// Any 15 column values of the documents list through the CSV export's line
// writer, under several locales: the line reads back as one record of 14
// cells, the numeric cells hold only what the program formats, and every
// formula cell gives back its value.
#include "CsvReaderFuzz.h"
#include "DocumentCsv.h"
#include "MainWindowFuzzInput.h"
#include "NameTables.h"
#include "R7ListColumns.h"

#include <QCoreApplication>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_document_csv";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app)
    static const NameTables names;
    static const QLocale locales[] = {QLocale(QStringLiteral("pl_PL")), QLocale(QStringLiteral("en_US")),
                                      QLocale(QStringLiteral("de_CH")), QLocale::c(), QLocale(QStringLiteral("ar_EG"))};

    FuzzInput in(data, size);
    const QLocale &locale = locales[in.byte() % 5];
    const bool layout2 = in.flag();
    // Filled as a std::vector: QVector's writable operator[] may detach a
    // shared empty vector, and GCC's sanitizer build warns of writes there.
    std::vector<QVariant> input(R7ListColumns::DocColumnCount);
    for (QVariant &cell : input)
        cell = in.cell();
    // The date comes from the index import: digits and separators only.
    QString date;
    for (const QChar c : input.at(R7ListColumns::DocDocDate).toString()) {
        if (c.isDigit() || c == QLatin1Char('-') || c == QLatin1Char(':') || c == QLatin1Char(' '))
            date += c;
    }
    input[R7ListColumns::DocDocDate] = date;
    const QVector<QVariant> columns(input.begin(), input.end());

    const QString line = DocumentCsv::line(columns, locale, names, layout2);
    FUZZ_CHECK(line.endsWith(QLatin1Char('\n')));
    const QVector<QStringList> records = readCsv(line);
    FUZZ_CHECK(records.size() == 1);
    const QStringList &cells = records.at(0);
    FUZZ_CHECK(cells.size() == 14);
    using namespace R7ListColumns;
    const int formulaColumns[] = {DocNip, DocSysNum, DocTransactNo, DocCashier, DocPayForm};
    for (int i = 0; i < 5; ++i) {
        QString value;
        FUZZ_CHECK(formulaValue(cells.at(9 + i), &value));
        FUZZ_CHECK(value == columns.at(formulaColumns[i]).toString());
    }
    for (int i : {0, 1, 2, 4, 5, 7}) {
        bool ok = false;
        cells.at(i).toInt(&ok);
        FUZZ_CHECK(ok);
    }
    FUZZ_CHECK(cells.at(6) == date);
    return 0;
}
