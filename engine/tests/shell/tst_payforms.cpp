// The payment-form filter: one entry stands for every cash-like form, and
// ticking it selects all of them; the ids, condition, log text and line.
#include "CheckableCombo.h"
#include "DocItemlistModel.h"
#include "DocumentFilter.h"
#include "LogCapture.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7KelAppTestMain.h"

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolButton>

using Forms = QMap<int, PayformInfo>;
// The macro takes one argument, and the comma in QMap<int, PayformInfo> would split it in two,
// hence the alias. QTest needs the registration to keep the map in a data column, and it has to
// stand outside a namespace.
Q_DECLARE_METATYPE(Forms)

namespace {

// Keyed by id, so the map runs in ascending id order whatever the order of the list, and a
// repeated id keeps the last form.
Forms forms(std::initializer_list<PayformInfo> list)
{
    Forms map;
    for (const PayformInfo &form : list)
        map.insert(form.id, form);
    return map;
}

const QString kCash = QStringLiteral("GOTÓWKA");

} // namespace

// The first two tests call DocumentFilter::payformsWhere() with made-up forms; the last one goes
// through the window and a real file, so it also covers how the list is built and what the query
// returns.
class PayformsTest : public R7GuiTestCase
{
    Q_OBJECT
private slots:
    void where_data()
    {
        QTest::addColumn<Forms>("forms");
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QVector<QVariant>>("ticked");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<QString>("log");
        // Each form is id, kind, name. Ticking 1 and 4 gives "1,9,4": entry 1 is cash and brings
        // in form 9 of kind 9, then comes 4. The ids follow the ticked entries, not their numeric
        // order.
        const Forms example = forms({{1, 0, kCash}, {4, 7, QStringLiteral("KARTA")}, {9, 9, kCash}});
        QTest::newRow("the example") << example << quint64(0) << QVector<QVariant> {1, 4} << QStringLiteral("1,9,4")
                                     << QStringLiteral("[id=1,pt=0,GOTÓWKA],[id=9,pt=9,GOTÓWKA],[id=4,pt=7,KARTA]");
        // The cash entry may itself be of kind 9: ticking 2 still brings in form 5 of kind 0.
        QTest::newRow("kind 9 first") << forms({{2, 9, kCash}, {5, 0, kCash}}) << quint64(0) << QVector<QVariant> {2}
                                      << QStringLiteral("2,5") << QStringLiteral("[id=2,pt=9,GOTÓWKA],[id=5,pt=0,GOTÓWKA]");
        // With this bit set, kind 9 no longer counts as cash, so entry 1 stands for itself and
        // form 9 drops out.
        QTest::newRow("flags set: kind 9 is not cash") << example << quint64(0x400000) << QVector<QVariant> {1, 4}
                                                       << QStringLiteral("1,4")
                                                       << QStringLiteral("[id=1,pt=0,GOTÓWKA],[id=4,pt=7,KARTA]");
        // A second form of kind 0 joins by its kind although its name differs: 1 becomes 1, 3, 9.
        QTest::newRow("two kind-0 forms")
            << forms({{1, 0, kCash}, {3, 0, QStringLiteral("Gotówka PLN")}, {4, 7, QStringLiteral("KARTA")}, {9, 9, kCash}})
            << quint64(0) << QVector<QVariant> {1, 4} << QStringLiteral("1,3,9,4")
            << QStringLiteral("[id=1,pt=0,GOTÓWKA],[id=3,pt=0,Gotówka PLN],[id=9,pt=9,GOTÓWKA],[id=4,pt=7,KARTA]");
        // A form that is not cash stands for itself alone.
        QTest::newRow("card only") << example << quint64(0) << QVector<QVariant> {4} << QStringLiteral("4")
                                   << QStringLiteral("[id=4,pt=7,KARTA]");
        QTest::newRow("nothing ticked") << example << quint64(0) << QVector<QVariant>() << QString() << QString();
    }

    void where()
    {
        QFETCH(Forms, forms);
        QFETCH(quint64, flags);
        QFETCH(QVector<QVariant>, ticked);
        QFETCH(QString, ids);
        QFETCH(QString, log);
        // Has to exist before the call below, as it can only hold what is logged while it is
        // there.
        testkit::LogCapture capture(10);
        QString gotIds;
        // A condition that is already begun shows that the filter appends to it. The trailing
        // space is why two spaces stand before AND below.
        QString condition = QStringLiteral("x=1 ");
        QStringList lines;
        DocumentFilter::payformsWhere({true, ticked, QStringLiteral("T")}, forms, flags, gotIds, condition, lines);
        QCOMPARE(gotIds, ids);
        // With nothing ticked the condition and the lines must come back untouched, not with an
        // empty list of ids in them.
        if (ids.isEmpty()) {
            QCOMPARE(condition, QStringLiteral("x=1 "));
            QVERIFY(lines.isEmpty());
            return;
        }
        QCOMPARE(condition, QStringLiteral("x=1  AND  (payform IS NOT NULL) "));
        // The line shows the combo's own text, "T", with the full list of ids in brackets,
        // including those the user did not tick one by one.
        QCOMPARE(lines, QStringList {QStringLiteral("Z formami płatności: T (%1)").arg(ids)});
        QVERIFY(capture.messages().contains(QStringLiteral("Condition: ") + log));
    }

    void disabledComboAddsNothing()
    {
        QString ids, condition;
        QStringList lines;
        // The same ticked cash form would give an id if the first field, which tells whether the
        // combo is enabled, were true.
        DocumentFilter::payformsWhere({false, {QVariant(1)}, kCash}, forms({{1, 0, kCash}}), 0, ids, condition, lines);
        QVERIFY(ids.isEmpty() && condition.isEmpty() && lines.isEmpty());
    }

    // On the window: the list, the ids and the documents of every cash form.
    void tickingCashSelectsEveryCashForm()
    {
        QTemporaryDir dir;
        QVector<testkit::IndexDocument> docs;
        const QVector<QPair<int, QString>> payments = {
            {0, kCash}, {0, QStringLiteral("Gotówka PLN")}, {9, kCash}, {7, QStringLiteral("KARTA")}, {2, QStringLiteral("BON")}};
        for (int i = 0; i < payments.size(); ++i) {
            testkit::IndexDocument d;
            d.docid = i + 1;
            d.filepath = QStringLiteral("p%1").arg(i);
            // One minute apart, 10:00 to 10:04, so no two documents share a time.
            d.docdate = QStringLiteral("2024-03-01 10:0%1:00").arg(i);
            d.payments = {payments.at(i)};
            docs << d;
        }
        QVERIFY(testkit::writeDocumentIndex(dir.path(), docs));
        // Ids 1 (kind 0), 3 (kind 0), 9 (kind 9), 4 (kind 7), 5 (kind 2).
        QVERIFY(mwtest::remapPayformIds(dir.filePath(QStringLiteral("documents.db")),
                                        {{1, 1}, {2, 3}, {3, 9}, {4, 4}, {5, 5}}));
        MainWindow window;
        window.setupViews();
        mwtest::DeviceRow row;
        row.uniq = QStringLiteral("PAY0000001");
        row.folder = dir.path();
        row.type = mwtest::deviceType("layout1");
        QVERIFY(mwtest::openDevice(window, row));
        auto *combo = window.findChild<CheckableCombo *>(QStringLiteral("m_payforms"));
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        // Five forms make three entries: kinds 0, 0 and 9 fall together under the name of the
        // first.
        QCOMPARE(texts, (QStringList {kCash, QStringLiteral("KARTA"), QStringLiteral("BON")}));
        auto *model = qobject_cast<QStandardItemModel *>(combo->model());
        // The merged entry carries one id, 1, and the filter adds the other cash forms from the
        // window's list of forms.
        QCOMPARE(model->item(0)->data(Qt::UserRole + 1).toInt(), 1);
        // Checkable and enabled but not selectable, so a click ticks the entry without choosing it
        // as the combo's current one.
        QCOMPARE(model->item(0)->flags(), Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        model->item(0)->setCheckState(Qt::Checked);
        model->item(1)->setCheckState(Qt::Checked);
        window.findChild<QToolButton *>(QStringLiteral("m_filter"))->click();
        QVERIFY(mwtest::waitForDocuments(window));
        // Entry 1 becomes 1, 3, 9 and the card adds 4; form 5 was not ticked.
        QCOMPARE(window.m_docPayformIds, QStringLiteral("1,3,9,4"));
        QCOMPARE(window.m_docFilterLines,
                 QStringList {QStringLiteral("Z formami płatności: GOTÓWKA, KARTA (1,3,9,4)")});
        // Counts the matching documents straight from the file, apart from the window's own query.
        // Each of the five has one payment and only the one paid with form 5 is left out, so both
        // must give 4.
        const QJsonArray tool = mwtest::sqliteRows(
            dir.filePath(QStringLiteral("documents.db")),
            QStringLiteral("SELECT DISTINCT id_document FROM paydocs WHERE id_payform IN (1,3,9,4) ORDER BY 1;"), {},
            {QStringLiteral("id_document")});
        QCOMPARE(tool.size(), 4);
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), 4);
        // The reset button has to untick both entries, not just the merged one.
        window.findChild<QAbstractButton *>(QStringLiteral("m_rstPayforms"))->click();
        QVERIFY(combo->checkedData().isEmpty());
    }
};

R7_KELAPP_TEST_MAIN(PayformsTest)
#include "tst_payforms.moc"
