// Column header marks: HeadersStates records hand-resized columns of a
// registered header as brushes in the query model, and ColoredHeaderView
// draws them as a bracket, on a table set up like the main window's lists
// (a ColoredHeaderView over a QIdentityProxyModel and an MSqlQueryModel,
// with the lists' header style sheet).
#include "ColoredHeaderView.h"
#include "HeadersStates.h"
#include "MSqlDatabase.h"
#include "MSqlQueryModel.h"
#include "R7GuiTest.h"

#include <QIdentityProxyModel>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// HeadersStates must store exactly this colour, because the tests compare it for equality both in
// the model's brush and in the painted pixel.
const QColor kMark(51, 204, 255);
const QString kHeaderStyle = QStringLiteral(
    "QHeaderView::section {border-top: 0px solid lightgrey;border-bottom: 1px solid lightgrey;border-right: 1px "
    "solid lightgrey;background:white;padding: 2px;} ");
// The id the header is registered under; marks are asked for and cleared by it.
constexpr int kDocuments = 2;

} // namespace

// Each test gets a fresh table, header and HeadersStates. resizeSection() emits sectionResized
// synchronously, so a test can check the brush and the painted pixel straight after the call,
// without waiting for events.
class HeadersStatesTest : public R7GuiTestCase
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QTableView> m_table;
    // These raw pointers belong to m_table, their parent, and dangle once cleanupEach() has reset
    // it until the next initEach() sets them again.
    MSqlQueryModel *m_model = nullptr;
    ColoredHeaderView *m_header = nullptr;
    HeadersStates *m_states = nullptr;

    void initCase() override
    {
        // The connection is opened once for the whole run; queries reach it by the name "headers".
        const MSqlDatabase db = MSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("headers"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("headers.db")));
        QVERIFY(db.open());
    }

    void initEach() override
    {
        m_table = std::make_unique<QTableView>();
        m_table->resize(600, 200);
        m_model = new MSqlQueryModel(m_table.get());
        auto *proxy = new QIdentityProxyModel(m_table.get());
        proxy->setSourceModel(m_model);
        m_header = new ColoredHeaderView(Qt::Horizontal, m_table.get());
        m_header->setSortIndicatorShown(true);
        m_header->setSectionsClickable(true);
        // Equal minimum and maximum pin the height at 26, which keeps the row that bracketPixel()
        // samples fixed.
        m_header->setMinimumHeight(26);
        m_header->setMaximumHeight(26);
        m_header->setDefaultAlignment(Qt::AlignCenter);
        m_header->setStyleSheet(kHeaderStyle);
        m_table->verticalHeader()->setStyleSheet(kHeaderStyle);
        // The model goes in first, so that the header, which has none yet, takes over the table's
        // model when it is installed.
        m_table->setModel(proxy);
        m_table->setHorizontalHeader(m_header);
        m_states = new HeadersStates(m_table.get());
        m_states->setHeaderView(kDocuments, m_header);
        connect(m_header, &QHeaderView::sectionResized, m_states, &HeadersStates::sectionResized);
        query();
        m_table->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_table.get()));
        // Recording is switched on last, after the first query and show, so that a test starts
        // with no mark and its own resizes count.
        m_states->setSuspended(false);
    }

    void cleanupEach() override { m_table.reset(); }

    void query()
    {
        // Three columns give sections 0 to 2, so a marked middle column has an unmarked neighbour
        // on either side.
        m_model->setQuery(QStringLiteral("SELECT 'pierwszy' AS a, 'drugi' AS b, 'trzeci' AS c UNION ALL "
                                         "SELECT 'x', 'y', 'z'"),
                          QStringLiteral("headers"));
        QCOMPARE(m_model->rowCount(), 2);
    }

    // The pixel at the bracket's lower left corner of a section.
    QColor bracketPixel(int section)
    {
        const QImage image = m_header->grab().toImage();
        const int left = m_header->sectionViewportPosition(section);
        // At a height of 26 this samples y = 24, one row above the style sheet's 1px bottom border
        // at y = 25, which would hide the mark's colour.
        return image.pixelColor(left + 1, m_header->height() - 2);
    }

    QColor brushOf(int section) const
    {
        // Reads the source model directly, so a failure here points at the recording and one in
        // bracketPixel() alone at the drawing.
        return qvariant_cast<QBrush>(m_model->headerData(section, Qt::Horizontal, Qt::BackgroundRole)).color();
    }

private slots:
    void aResizeMarksTheColumn()
    {
        QVERIFY(!m_states->isModified(kDocuments));
        // The width has to differ from the current one: resizing a section to the size it already
        // has emits no signal.
        m_header->resizeSection(1, 160);
        QVERIFY(m_states->isModified(kDocuments));
        QCOMPARE(brushOf(1), kMark);
        // Alpha 0 means a transparent brush is stored. A missing value would convert to a default
        // QBrush, whose colour is opaque black with alpha 255.
        QCOMPARE(brushOf(0).alpha(), 0);
        QCOMPARE(brushOf(2).alpha(), 0);
        QCOMPARE(bracketPixel(1), kMark);
        QVERIFY(bracketPixel(0) != kMark); // a transparent brush draws nothing
        QVERIFY(bracketPixel(2) != kMark);
        saveArtefact(m_table.get(), QStringLiteral("resized"));

        // The mark stays through the next query of the table.
        query();
        QVERIFY(m_states->isModified(kDocuments));
        QCOMPARE(bracketPixel(1), kMark);
    }

    void aHandleDoubleClickClearsItsMark()
    {
        m_header->resizeSection(1, 160);
        m_header->resizeSection(2, 90);
        // As the main window does it: fit the column, then clear its mark.
        m_table->resizeColumnToContents(1);
        // The fit above is itself a resize and would set the mark again, so clearing has to come
        // second.
        m_states->sectionHandleDoubleClicked(m_header, 1);
        // Section 2 still carries its mark, so the table as a whole stays modified until that one
        // is cleared too.
        QVERIFY(m_states->isModified(kDocuments));
        QCOMPARE(brushOf(1).alpha(), 0);
        QVERIFY(bracketPixel(1) != kMark);
        QCOMPARE(bracketPixel(2), kMark);
        m_table->resizeColumnToContents(2);
        m_states->sectionHandleDoubleClicked(m_header, 2);
        QVERIFY(!m_states->isModified(kDocuments));
        QVERIFY(bracketPixel(2) != kMark);
        saveArtefact(m_table.get(), QStringLiteral("after-double-click"));
    }

    void suspendedResizesLeaveNoMark()
    {
        // Nothing has to lift the suspension afterwards, since the next test builds its own
        // HeadersStates.
        m_states->setSuspended(true);
        m_header->resizeSection(0, 140);
        QVERIFY(!m_states->isModified(kDocuments));
        QVERIFY(bracketPixel(0) != kMark);
    }

    void unmodifyClearsEveryMarkOfTheTable()
    {
        m_header->resizeSection(0, 140);
        m_header->resizeSection(2, 70);
        QVERIFY(m_states->isModified(kDocuments));
        // Sizing every column by program marks them all...
        m_table->resizeColumnsToContents();
        // ...so the window clears the table's marks afterwards.
        m_states->unmodifyHeader(kDocuments);
        QVERIFY(!m_states->isModified(kDocuments));
        for (int section = 0; section < 3; ++section) {
            QCOMPARE(brushOf(section).alpha(), 0);
            QVERIFY(bracketPixel(section) != kMark);
        }
        saveArtefact(m_table.get(), QStringLiteral("unmodified"));
    }

    void otherHeadersAreIgnored()
    {
        QTableView other;
        auto *otherModel = new MSqlQueryModel(&other);
        otherModel->setQuery(QStringLiteral("SELECT 1 AS a, 2 AS b"), QStringLiteral("headers"));
        other.setModel(otherModel);
        // This header feeds the same slot but was never passed to setHeaderView(), so its resizes
        // must not be recorded.
        connect(other.horizontalHeader(), &QHeaderView::sectionResized, m_states, &HeadersStates::sectionResized);
        other.horizontalHeader()->resizeSection(0, 200);
        QVERIFY(!m_states->isModified(kDocuments));
        QVERIFY(!m_states->isModified(1));
        // Not even a transparent brush may reach the foreign model.
        QVERIFY(!otherModel->headerData(0, Qt::Horizontal, Qt::BackgroundRole).isValid());
        m_header->resizeSection(0, 150);
        // Same section number as the marked column but another header: the mark on the registered
        // one must survive.
        m_states->sectionHandleDoubleClicked(other.horizontalHeader(), 0);
        QVERIFY(m_states->isModified(kDocuments));
    }
};

R7_GUI_TEST_MAIN(HeadersStatesTest)
#include "tst_headersstates.moc"
