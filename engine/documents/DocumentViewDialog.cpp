/*
 * Shows one stored document in a modal window, either as a graphics page or as plain text. open()
 * copies the request into the renderer parameters and calls render(), which fills both views; the
 * window is run only if that succeeded. step() asks the list's callback for the neighbouring row,
 * swaps the document in the same parameters and renders again. The ways of closing the window
 * store its size and position, which the constructor reads back next time.
 */
#include "DocumentViewDialog.h"

#include "R7DocumentStack.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDocumentRenderer.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "ui_DocumentViewDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

namespace {

// The event type is tested first because the cast is valid only for key events.
bool isEscape(const QEvent *event)
{
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_Escape;
}

} // namespace

DocumentViewDialog::DocumentViewDialog(QWidget *parent, R7Settings *settings)
    : QDialog(parent)
    , ui(new Ui::DocumentViewDialog)
    , m_settings(settings)
    , m_renderer(std::make_unique<R7KELDocumentRenderer>())
{
    ui->setupUi(this);
    // Without settings (the default) nothing is stored: centred.
    const QSize stored = m_settings ? m_settings->documentViewSize() : QSize(0, 0);
    // A zero width or height means that no size has been stored yet, and the stored position is
    // then ignored too.
    if (stored.width() != 0 && stored.height() != 0) {
        move(m_settings->documentViewPosition());
        resize(stored);
    } else if (parent) {
        const QWidget *top = parent->window();
        const QPoint parentCentre = top->mapToGlobal(top->rect().center());
        const QPoint ownCentre = mapToGlobal(rect().center());
        // Moves by the distance between the two centres: with the parent's at (800, 500) and this
        // one's at (300, 200) the window shifts by (500, 300).
        move(pos() + parentCentre - ownCentre);
    }
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The text view receives key presses itself while it has the focus, so Escape is caught in
    // eventFilter() before the view handles it.
    ui->m_plainView->installEventFilter(this);
    m_firstRender = true;
}

DocumentViewDialog::~DocumentViewDialog()
{
    // The view points at the scene: let go of it before the scene goes.
    ui->m_graphics->setScene(nullptr);
    delete m_scene;
    delete ui;
}

bool DocumentViewDialog::open(DocumentViewRequest *request)
{
    if (!request)
        return false;
    // The page is set directly as well as through the button, because toggled() is not emitted
    // when the button already has that state.
    ui->m_stack->setCurrentIndex(request->textMode ? 0 : 1);
    ui->m_sourceBtn->setChecked(request->textMode);
    m_index = request->index;
    m_count = request->count;
    m_neighbour = request->neighbour;
    m_owner = request->owner;

    m_params.setFontName(request->fontName);
    // The list holds just this document, which is why render() loads index 0 whatever row m_index
    // points to.
    m_params.documents = {qMakePair(request->date, request->path)};
    m_params.deviceFolder = request->deviceFolder;
    m_params.highlightedRecords.clear();
    m_params.highlightedRecords.insert(request->path, request->records);
    // Without a tracker the parameters get no open archive and a work mode of 0.
    m_params.archive = request->tracker ? request->tracker->zip() : nullptr;
    m_params.mediumWorkMode = request->tracker ? request->tracker->lastWorkMode() : 0;
    m_params.deviceDescription = request->device;

    const bool shown = render();
    if (shown) {
        // Queued: it runs once the shown dialog has its final geometry.
        QMetaObject::invokeMethod(this, "ensurePos", Qt::QueuedConnection);
        R7UserPrompts::current().execDialog(*this);
    }
    // render() clears the flag only when it succeeds; this covers the failed case.
    m_firstRender = false;
    return shown;
}

// Loads and draws the single document in m_params. On failure it shows the warning itself and
// returns false, with the previous scene and text still in the views.
bool DocumentViewDialog::render()
{
    auto fail = [this](QString text) {
        R7UserPrompts::warning(this, QStringLiteral("Błąd"), text);
        return false;
    };
    if (!m_renderer->setParams(m_params))
        return fail(m_renderer->lastError());
    if (!m_renderer->loadDocument(0))
        return fail(m_renderer->lastError());
    m_lines.clear();
    QList<QGraphicsItem *> items;
    if (!m_renderer->renderSingle(items, m_lines, false, 8.0, 0)) {
        QString error = m_renderer->lastError();
        if (error.isEmpty())
            error = QStringLiteral("Błąd w czasie renderowania dokumentu");
        return fail(error);
    }

    // The next scene replaces the last one whole: an old scene left behind
    // would keep every earlier document's items.
    auto *scene = new QGraphicsScene(this);
    stackDocumentItems(items, scene);
    // The view is moved to the new scene before the old one is deleted, so the scene on display is
    // never the one destroyed.
    ui->m_graphics->setScene(scene);
    delete m_scene;
    m_scene = scene;
    ui->m_plainView->setPlainText(m_lines.join(QLatin1Char('\n')));

    // Only the first document moves the focus; on later steps it stays on the button the user is
    // pressing.
    if (m_firstRender)
        ui->m_closeButton->setFocus();

    const QRectF sceneRect = scene->sceneRect();
    const int viewHeight = ui->m_graphics->height();
    // A page shorter than the view is centred, while a longer one opens near its top. For a view
    // 600 high and a scene 2000 high, y is 600 / 2 - 32 = 268, which puts the view's upper edge
    // just above the page.
    const qreal y = viewHeight > sceneRect.height() ? sceneRect.height() / 2 : qreal(viewHeight / 2 - 32);
    ui->m_graphics->centerOn(sceneRect.width() / 2, y);
    ui->m_graphics->ensureVisible(0, 0, 1, 1, 50, 50);

    updateButtons();
    m_firstRender = false;
    return true;
}

// Rows run from 0 to m_count - 1, so with three rows "next" is disabled at row 2 and "previous" at
// row 0.
void DocumentViewDialog::updateButtons()
{
    ui->m_next->setEnabled(m_index < m_count - 1);
    ui->m_prev->setEnabled(m_index > 0);
}

// Moves by delta rows, where the callers pass 1 or -1. It does nothing without a callback, and a
// move past either end of the list is refused.
void DocumentViewDialog::step(int delta)
{
    if (!m_neighbour)
        return;
    const bool possible = delta > 0 ? m_index < m_count - 1 : m_index > 0;
    if (possible) {
        m_index += delta;
        QPair<QString, QString> entry;
        int record = 0;
        m_neighbour(m_index, m_owner, &entry, &record);
        // Only the document and its marked record change; folder, archive, device and font stay as
        // open() set them.
        m_params.documents = {entry};
        m_params.highlightedRecords.clear();
        m_params.highlightedRecords.insert(entry.second, QSet<int>{record});
        if (!render())
            close();
    }
    updateButtons();
}

// setupUi() connects the on_<object>_<signal> slots by name, so renaming the slot or the widget
// breaks the connection without a compile error.
void DocumentViewDialog::on_m_next_clicked()
{
    step(1);
}

void DocumentViewDialog::on_m_prev_clicked()
{
    step(-1);
}

void DocumentViewDialog::on_m_sourceBtn_toggled(bool checked)
{
    ui->m_stack->setCurrentIndex(checked ? 0 : 1);
}

// open() invokes this by its name as a string, so it has to remain a slot. It brings the top left
// corner into view again.
void DocumentViewDialog::ensurePos()
{
    ui->m_graphics->ensureVisible(0, 0, 1, 1, 50, 50);
}

void DocumentViewDialog::on_m_closeButton_clicked()
{
    accept();
}

// Closing may pass through here more than once, as closeEvent() and then reject(); the second call
// simply writes the geometry again.
void DocumentViewDialog::storeGeometry()
{
    if (m_settings) {
        m_settings->setDocumentViewSize(size());
        m_settings->setDocumentViewPosition(pos());
    }
}

void DocumentViewDialog::accept()
{
    storeGeometry();
    QDialog::accept();
}

void DocumentViewDialog::reject()
{
    storeGeometry();
    QDialog::reject();
}

void DocumentViewDialog::closeEvent(QCloseEvent *event)
{
    storeGeometry();
    QDialog::closeEvent(event);
}

void DocumentViewDialog::keyPressEvent(QKeyEvent *event)
{
    // The base class would reject a second time on Escape.
    if (event->key() == Qt::Key_Escape) {
        // Calls the override, so the geometry is stored on this path as well.
        reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DocumentViewDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->m_plainView && isEscape(event)) {
        reject();
        // Returning true stops the event here, so the text view does not see the key.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
