// The documents list: sorting by the header (kept in the settings, a column
// from the file outside the list's range clamped), no query for the same
// sort or an empty list, the selection restored and scrolled to once the
// streamed result is complete (and only the newest result's), the volume
// marking, the number bounds, and errors reaching the database-error dialog.
#include "DocItemlistModel.h"
#include "MainWindow.h"
#include "MainWindowRig.h"
#include "R7DocumentItemDelegate.h"
#include "R7KelApp.h"
#include "R7KelAppTestMain.h"
#include "R7ListColumns.h"
#include "R7Settings.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>

class DocumentListTest : public R7GuiTestCase
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_small;
    QString m_scale;

    void initCase() override
    {
        m_small = m_dir.filePath(QStringLiteral("small"));
        m_scale = m_dir.filePath(QStringLiteral("scale"));
        QDir().mkpath(m_small);
        QDir().mkpath(m_scale);
        QVERIFY(mwtest::writeSmallFixture(m_small));
        testkit::ScaleIndexSpec spec;
        spec.documents = 20000;
        QVERIFY(testkit::writeScaleDocumentIndex(m_scale, spec));
    }

    void initEach() override
    {
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.sortOrders().clear();
    }

    mwtest::DeviceRow row(const QString &folder)
    {
        mwtest::DeviceRow r;
        r.uniq = QStringLiteral("DOC0000001");
        r.folder = folder;
        r.type = mwtest::deviceType("layout1");
        return r;
    }

    static QTableView *view(MainWindow &window) { return window.findChild<QTableView *>(QStringLiteral("m_documents")); }

    static QStringList column(MainWindow &window, int source)
    {
        QStringList values;
        DocItemlistModel *model = mwtest::documentsModel(window);
        for (int r = 0; r < model->rowCount(); ++r)
            values << model->index(r, source).data().toString();
        return values;
    }

private slots:
    // A column or order that the list does not offer, from the file.
    void sortStateFromTheSettings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::newRow("nothing stored") << QByteArray("{\"raport_rodzaj\":0}") << 0 << 0;
        QTest::newRow("column 5 descending") << QByteArray("{\"sort_dokumenty\":{\"kolumna\":5,\"porzadek\":1}}") << 5 << 1;
        QTest::newRow("column 99") << QByteArray("{\"sort_dokumenty\":{\"kolumna\":99,\"porzadek\":1}}") << 0 << 1;
        QTest::newRow("column -1") << QByteArray("{\"sort_dokumenty\":{\"kolumna\":-1,\"porzadek\":0}}") << 0 << 0;
        QTest::newRow("column text") << QByteArray("{\"sort_dokumenty\":{\"kolumna\":\"x\",\"porzadek\":0}}") << 0 << 0;
        QTest::newRow("order 7") << QByteArray("{\"sort_dokumenty\":{\"kolumna\":3,\"porzadek\":7}}") << 3 << 0;
    }

    void sortStateFromTheSettings()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, column);
        QFETCH(int, order);
        const QString file = m_dir.filePath(QStringLiteral("ustawienia-%1.json").arg(QTest::currentDataTag()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(json);
        out.close();
        R7Settings &settings = r7guitest::kelApp()->settings();
        settings.loadSettings(file);
        MainWindow window;
        window.setupViews();
        QCOMPARE(window.m_docSortColumn, column);
        QCOMPARE(window.m_docSortOrder, order);
        QHeaderView *header = view(window)->horizontalHeader();
        QCOMPARE(header->sortIndicatorSection(), column);
        QCOMPARE(int(header->sortIndicatorOrder()), order);
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        QCOMPARE(mwtest::documentsModel(window)->rowCount(), mwtest::smallDocuments().size());
    }

    void sortingRunsTheQuery()
    {
        MainWindow window;
        window.setupViews();
        QHeaderView *header = view(window)->horizontalHeader();
        DocItemlistModel *model = mwtest::documentsModel(window);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        // An empty list stores the choice but runs nothing.
        header->setSortIndicator(4, Qt::DescendingOrder);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(r7guitest::kelApp()->settings().sortOrders().value(QStringLiteral("documents")).column, 4);
        QCOMPARE(r7guitest::kelApp()->settings().sortOrders().value(QStringLiteral("documents")).order, 1);
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        const QStringList dates = column(window, R7ListColumns::DocDocDate);
        QCOMPARE(dates.first(), QStringLiteral("2024-03-04 10:00:00"));
        QCOMPARE(dates.last(), QString()); // the undated 261
        // The same column and order again: nothing.
        const int before = finished.count();
        window.docSortIndicatorChanged(4, Qt::DescendingOrder);
        QCOMPARE(finished.count(), before);
        // Type descending, date ascending within a type.
        header->setSortIndicator(2, Qt::DescendingOrder);
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(column(window, R7ListColumns::DocDocType).first(), QStringLiteral("262"));
        header->setSortIndicator(0, Qt::DescendingOrder);
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(column(window, R7ListColumns::DocVolumeNo).last(), QStringLiteral("0"));
        QCOMPARE(column(window, R7ListColumns::DocDocId).last(), QStringLiteral("1"));
        // A column the statement does not offer puts the indicator back.
        window.docSortIndicatorChanged(12, Qt::AscendingOrder);
        QCOMPARE(window.m_docSortColumn, 0);
        QCOMPARE(header->sortIndicatorSection(), 0);
    }

    // Re-sorted, the row selected before is selected again only when the
    // streamed result is complete, and scrolled to.
    void selectionRestoredAtTheEnd()
    {
        MainWindow window;
        window.setupViews();
        window.resize(1400, 800);
        QVERIFY(mwtest::openDevice(window, row(m_scale)));
        DocItemlistModel *model = mwtest::documentsModel(window);
        QCOMPARE(model->rowCount(), 20000);
        QTableView *table = view(window);
        table->selectRow(5);
        table->selectionModel()->select(table->model()->index(7, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Rows 5 and 7 hold docids 6 and 8: descending, 8 comes first.
        const QString first = model->index(7, R7ListColumns::DocFilePath).data().toString();
        int selectedWhileStreaming = 0;
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&] { selectedWhileStreaming += table->selectionModel()->selectedRows().size(); });
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        // The window queues its scroll as the result completes; run it before
        // the view's own timer lays out the last rows, as a busy machine may.
        connect(model, &MSqlQueryModel::queryFinished, this,
                [&window] { QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall); });
        table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QVERIFY(mwtest::waitForDocuments(window));
        QCOMPARE(selectedWhileStreaming, 0);
        const QModelIndexList selected = table->selectionModel()->selectedRows();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(model->index(selected.first().row(), R7ListColumns::DocFilePath).data().toString(), first);
        QVERIFY(selected.first().row() > 19900);
        // On screen, not only towards it: a scroll issued before the view had
        // laid out the last rows stopped where the earlier rows ended.
        QTRY_VERIFY(table->viewport()->rect().intersects(table->visualRect(selected.first())));
        QVERIFY(table->verticalScrollBar()->value() > table->verticalScrollBar()->maximum() / 2);
    }

    // A re-sort issued while a result streams: the older result never shows.
    void resortMidStream()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_scale)));
        DocItemlistModel *model = mwtest::documentsModel(window);
        QTableView *table = view(window);
        table->selectRow(3);
        QSignalSpy finished(model, &MSqlQueryModel::queryFinished);
        bool resorted = false;
        connect(model, &QAbstractItemModel::modelReset, this, [&] {
            if (!resorted && !window.m_docPreparing && model->isFetching()) {
                resorted = true;
                table->horizontalHeader()->setSortIndicator(4, Qt::DescendingOrder);
            }
        });
        table->horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
        QVERIFY(mwtest::waitForDocuments(window));
        QVERIFY(resorted);
        QTRY_VERIFY(!model->isFetching());
        QCOMPARE(window.m_docSortColumn, 4);
        QVERIFY(table->selectionModel()->selectedRows().isEmpty());
        QCOMPARE(model->rowCount(), 20000);
    }

    // A second click on the header before the first one's rows came (the
    // list is empty meanwhile): the list fills in the order shown last.
    void resortBeforeTheFirstRows()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_scale)));
        DocItemlistModel *model = mwtest::documentsModel(window);
        QHeaderView *header = view(window)->horizontalHeader();
        header->setSortIndicator(1, Qt::DescendingOrder);
        QCOMPARE(model->rowCount(), 0);
        QVERIFY(model->isFetching());
        header->setSortIndicator(1, Qt::AscendingOrder);
        QVERIFY(mwtest::waitForDocuments(window));
        QTRY_VERIFY(!model->isFetching());
        QCOMPARE(model->rowCount(), 20000);
        QVector<int> docids;
        for (const QString &docid : column(window, R7ListColumns::DocDocId))
            docids << docid.toInt();
        QVERIFY(docids.first() < docids.last());
        QVERIFY(std::is_sorted(docids.cbegin(), docids.cend()));
    }

    void volumeMarking()
    {
        MainWindow window;
        window.setupViews();
        auto *delegate = qobject_cast<R7DocumentItemDelegate *>(view(window)->itemDelegate());
        QVERIFY(delegate);
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        QVERIFY(delegate->markVolumeZero());
        // Only volume 1: no marking.
        window.findChild<QLineEdit *>(QStringLiteral("m_cashier"))->setText(QStringLiteral("Łucja"));
        window.filter2(true);
        QVERIFY(mwtest::waitForDocuments(window));
        QVERIFY(!delegate->markVolumeZero());
    }

    void numberBounds()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        auto *kind = window.findChild<QComboBox *>(QStringLiteral("m_docNumMainType"));
        auto *from = window.findChild<QSpinBox *>(QStringLiteral("m_numFrom"));
        auto *to = window.findChild<QSpinBox *>(QStringLiteral("m_numTo"));
        QCOMPARE(from->minimum(), 1);
        QCOMPARE(to->maximum(), 17);
        kind->setCurrentIndex(1);
        QCOMPARE(from->minimum(), 5);
        QCOMPARE(to->maximum(), 106);
        kind->setCurrentIndex(2);
        QCOMPARE(from->minimum(), 1);
        QCOMPARE(to->maximum(), 106);
    }

    void documentNeighbourSteps()
    {
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        QPair<QString, QString> entry;
        int record = -1;
        QVERIFY(documentNeighbour(2, &window, &entry, &record));
        QCOMPARE(entry.second, QStringLiteral("docs/000003.bin"));
        QCOMPARE(entry.first, QStringLiteral("2024-03-01 08:00:00"));
        QCOMPARE(record, 0);
        QCOMPARE(view(window)->selectionModel()->selectedRows().first().row(), 2);
        QVERIFY(!documentNeighbour(99, &window, &entry, &record));
        QObject other;
        QVERIFY(!documentNeighbour(0, &other, &entry, &record));
    }

    // Browsing writes nothing to the device's file.
    void browsingWritesNothing()
    {
        const QString file = m_small + QStringLiteral("/documents.db");
        const QString before = mwtest::sha256(file);
        MainWindow window;
        window.setupViews();
        QVERIFY(mwtest::openDevice(window, row(m_small)));
        for (int c = 0; c < 12; ++c) {
            view(window)->horizontalHeader()->setSortIndicator(c, c % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
            QVERIFY(mwtest::waitForDocuments(window));
        }
        window.unloadDevice();
        QCOMPARE(mwtest::sha256(file), before);
    }
};

R7_KELAPP_TEST_MAIN(DocumentListTest)
#include "tst_documentlist.moc"
