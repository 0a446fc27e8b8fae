// The report parameters: defaults, the output-mode predicates, member-wise
// copies that share the archive and model pointers, and the settlement flag.

#include "R7KELReportParams.h"

#include <QtTest>

#include <type_traits>

// These checks run at compile time, so changing a field's type stops the build before any test
// runs. The range ends must hold 4294967295, the value copiesAreMemberWise() stores.
static_assert(std::is_same<decltype(R7KELReportParams::numberFrom), quint32>::value, "numbers are unsigned 32-bit");
static_assert(std::is_same<decltype(R7KELReportParams::eventsNumberTo), quint32>::value, "numbers are unsigned 32-bit");
// The default is -1, which an unsigned field would turn into 4294967295.
static_assert(std::is_same<decltype(R7KELReportParams::eventFilter), qint32>::value, "the filter is signed");
// std::vector moves its elements on growth only when the move cannot throw; otherwise it copies
// them where it can.
static_assert(std::is_nothrow_move_constructible<R7KELReportParams>::value, "moves never throw");

class ReportParamsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        const R7KELReportParams p;
        QCOMPARE(p.fontName(), QStringLiteral("Libration Mono"));
        QVERIFY(!p.byDate && !p.summaryOnly && !p.eventsByDate && !p.eventsSummaryOnly && !p.noGraphics);
        // QCOMPARE wants both sides of one type, hence the u suffix against the quint32 fields.
        QCOMPARE(p.numberFrom, 1u);
        QCOMPARE(p.numberTo, 1u);
        QCOMPARE(p.eventsNumberFrom, 1u);
        QCOMPARE(p.eventsNumberTo, 1u);
        QVERIFY(p.dateFrom.isNull() && p.dateTo.isNull() && p.eventsDateFrom.isNull() && p.eventsDateTo.isNull());
        QCOMPARE(p.eventFilter, -1);
        QCOMPARE(p.outputMode, 0);
        QCOMPARE(p.reportType, 0);
        QCOMPARE(p.mediumWorkMode, 0);
        QVERIFY(p.outputPath.isEmpty() && p.placeName.isEmpty() && p.title.isEmpty());
        QVERIFY(p.documents.isEmpty() && p.highlightedRecords.isEmpty() && p.saleRows.isEmpty());
        QVERIFY(p.archive == nullptr && p.saleModel == nullptr);
        QCOMPARE(p.deviceDescription.deviceType(), 0u);
        QVERIFY(!p.isRozliczeniowy());
    }

    void outputModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<bool>("preview");
        // Only modes 0 and 3 count as PDF, and 3 is the one row where both predicates hold, so a
        // preview is also a PDF.
        QTest::newRow("PDF file") << 0 << true << false;
        QTest::newRow("spreadsheet") << 1 << false << false;
        QTest::newRow("text file") << 2 << false << false;
        QTest::newRow("PDF preview") << 3 << true << true;
        QTest::newRow("CSV") << 4 << false << false;
    }
    void outputModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, pdf);
        QFETCH(bool, preview);
        R7KELReportParams p;
        p.outputMode = mode;
        QCOMPARE(p.isPDF(), pdf);
        QCOMPARE(p.isPreview(), preview);
    }

    void copiesAreMemberWise()
    {
        // Every value set here differs from the one defaults() expects, so a copy that lost a
        // member cannot pass by accident.
        R7KELReportParams p;
        p.setFontName(QStringLiteral("Liberation Mono"));
        p.numberTo = 4294967295u;
        p.dateTo = QDateTime(QDate(2024, 3, 31), QTime(0, 0));
        p.eventFilter = 14;
        p.documents.append({ QStringLiteral("2024-03-01"), QStringLiteral("EJ0/DOC/1.BIN") });
        p.highlightedRecords[QStringLiteral("EJ0/DOC/1.BIN")] = { 3, 5 };
        // The address of p only serves as a recognisable non-null value. It is compared and never
        // dereferenced, and a destructor that deleted it would free an object on the stack.
        p.archive = reinterpret_cast<R7CacheArchive *>(&p);
        p.saleModel = reinterpret_cast<QAbstractItemModel *>(&p);
        p.deviceDescription.setDeviceType(104);
        p.setRozliczeniowy(true);

        // A failing QCOMPARE returns from the lambda only: the test is marked failed, but the
        // calls after it still run.
        const auto same = [&](const R7KELReportParams &c) {
            QCOMPARE(c.fontName(), p.fontName());
            QCOMPARE(c.numberTo, p.numberTo);
            QCOMPARE(c.dateTo, p.dateTo);
            QCOMPARE(c.eventFilter, p.eventFilter);
            QCOMPARE(c.documents, p.documents);
            QCOMPARE(c.highlightedRecords, p.highlightedRecords);
            QCOMPARE(c.archive, p.archive); // shared, never copied or owned
            QCOMPARE(c.saleModel, p.saleModel);
            QCOMPARE(c.deviceDescription.deviceType(), 104u);
            QCOMPARE(c.isRozliczeniowy(), true);
        };
        R7KELReportParams copy(p);
        same(copy);
        R7KELReportParams assigned;
        assigned = p;
        same(assigned);
        // This empties copy, so it is not read again; p stays the reference for all comparisons.
        R7KELReportParams moved(std::move(copy));
        same(moved);

        // Assigning through a reference to the same object is a self-assignment. An operator that
        // cleared its target before copying would lose the documents here.
        R7KELReportParams &self = assigned;
        assigned = self;
        same(assigned);
    }

    void settlementFlagChangesNothingElse()
    {
        R7KELReportParams p;
        // A value other than the default 1 shows that setting the flag does not reset the range.
        p.numberTo = 7;
        p.setRozliczeniowy(true);
        QVERIFY(p.isRozliczeniowy());
        QCOMPARE(p.numberTo, 7u);
        QVERIFY(!p.byDate);
        QCOMPARE(p.fontName(), QStringLiteral("Libration Mono"));
        p.setRozliczeniowy(false);
        QVERIFY(!p.isRozliczeniowy());
    }
};

QTEST_GUILESS_MAIN(ReportParamsTest)
#include "tst_reportparams.moc"
