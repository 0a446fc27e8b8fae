/*
 * Keeps the busy dialog on screen for a minimum time and holds it open while a job runs. Showing
 * stamps the clock and drops what the previous job left pending; hiding and accepting compare the
 * clock with that stamp and either act at once or note what is due and start the one single-shot
 * timer, whose handler carries it out. The animation runs only between the show and hide events.
 */
#include "WaiterDialog.h"

#include "ui_WaiterDialog.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMovie>
#include <QTimer>

namespace {

qint64 (*g_secondsClock)() = nullptr; // GUI thread only, like the dialog

qint64 nowSeconds()
{
    return g_secondsClock ? g_secondsClock() : QDateTime::currentSecsSinceEpoch();
}

constexpr int kDeferMs = 500;

} // namespace

struct WaiterDialog::Private
{
    enum class Pending { None, Hide, Accept };

    Ui::WaiterDialog ui;
    QMovie *movie = nullptr;
    qint64 shownAt = 0;
    // The one deferred hide or accept: a child, so it dies with the dialog,
    // and one object, so a show can cancel it.
    QTimer *deferred = nullptr;
    Pending pending = Pending::None;
};

WaiterDialog::WaiterDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    d->ui.setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint);
    setFixedSize(size());
    d->movie = new QMovie(QStringLiteral(":/images/loadingbig.gif"), QByteArray(), this);
    d->ui.m_animate->setMovie(d->movie);
    d->deferred = new QTimer(this);
    d->deferred->setObjectName(QStringLiteral("deferredHide"));
    d->deferred->setSingleShot(true);
    d->deferred->setInterval(kDeferMs);
    connect(d->deferred, &QTimer::timeout, this, [this] {
        // The note is cleared before it is acted on, so that code run by the accept finds no old
        // request and can show the dialog again.
        const Private::Pending pending = d->pending;
        d->pending = Private::Pending::None;
        // This goes past the class's own hide and accept, which would compare the clock again and
        // could defer a second time.
        if (pending == Private::Pending::Hide)
            setVisible(false);
        else if (pending == Private::Pending::Accept)
            QDialog::accept();
    });
}

WaiterDialog::~WaiterDialog() = default;

void WaiterDialog::setSecondsClock(qint64 (*clock)())
{
    g_secondsClock = clock;
}

void WaiterDialog::show()
{
    // A late hide or accept of the previous job must not end this one.
    d->deferred->stop();
    d->pending = Private::Pending::None;
    d->shownAt = nowSeconds();
    d->ui.m_label->setText(tr("Proszę czekać, trwa przetwarzanie..."));
    // Every job starts without the abort button, so enableAbort(true) has to come after show.
    d->ui.m_abort->hide();
    QDialog::show();
}

void WaiterDialog::enableAbort(bool enable)
{
    d->ui.m_abort->setVisible(enable);
}

void WaiterDialog::hide()
{
    if (!isVisible())
        return;
    // The clock counts whole seconds. Shown at 10.9 and hidden at 11.9, the difference is 1 and
    // the hide waits; at 12.0 it is 2 and the hide is immediate, after 1.1 real seconds.
    if (nowSeconds() - d->shownAt < 2) {
        // A waiting accept is kept: it hides the dialog too, and a plain hide in its place would
        // lose the accepted result.
        if (d->pending != Private::Pending::Accept)
            d->pending = Private::Pending::Hide;
        d->deferred->start();
        return;
    }
    setVisible(false);
}

void WaiterDialog::accept()
{
    if (nowSeconds() - d->shownAt > 1) {
        d->deferred->stop();
        d->pending = Private::Pending::None;
        QDialog::accept();
        return;
    }
    d->pending = Private::Pending::Accept;
    d->deferred->start();
}

void WaiterDialog::progress(QString msg)
{
    d->ui.m_label->setText(msg);
}

void WaiterDialog::on_m_abort_clicked()
{
    emit abortSignalled();
}

void WaiterDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would turn Escape into a reject.
    if (event->key() == Qt::Key_Escape) {
        event->ignore(); // stays open; the parent may use the key
        return;
    }
    QDialog::keyPressEvent(event);
}

void WaiterDialog::showEvent(QShowEvent *event)
{
    if (QWidget *parent = parentWidget()) {
        const QWidget *window = parent->window();
        // Centres over the parent's client area: parent frame at x 100, its centre at 400, own
        // centre at 100 gives x 400.
        move(window->frameGeometry().topLeft() + window->rect().center() - rect().center());
    }
    d->movie->start();
    QDialog::showEvent(event);
}

void WaiterDialog::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    d->movie->stop();
}

void WaiterDialog::closeEvent(QCloseEvent *event)
{
    // A job is running: only hide, accept or the owner end the dialog.
    if (isVisible()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
