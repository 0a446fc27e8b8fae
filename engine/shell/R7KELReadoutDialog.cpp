/*
 * Runs a device readout in two phases on worker threads and shows its progress. runReadout starts
 * phase 1, which identifies the device; onPhase1Finished lets settleDevice check it against the
 * cache and the user's wishes, then starts phase 2, which reads the data. Workers report through
 * signals, while cancelling reaches them by direct calls. The running flag ties it together: while
 * it is set the dialog cannot be closed, and it is cleared by success, failure or cancelling. The
 * threads are waited for before the dialog closes or is destroyed.
 */
#include "R7KELReadoutDialog.h"

#include "GetSingleTextDialog.h"
#include "R7FileVersion.h"
#include "R7FolderRecovery.h"
#include "R7KELDiskCache.h"
#include "R7KELReadout.h"
#include "R7KELReadoutWorker.h"
#include "R7KelApp.h"
#include "R7Settings.h"
#include "R7UserPrompts.h"
#include "R7WorkerRunner.h"
#include "ui_R7KELReadoutDialog.h"

#include <CGlobalDebugFileHandler.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7Log.h>
#include <R7ProtMem.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {

constexpr int kCloseAfterSuccessMs = 5000;
constexpr int kCodeTimeout = 11;
const char kRedBar[] = "QProgressBar::chunk {background: red; border: .px solid black;}";
const char kRedText[] = "color: Red; font-weight: bold";

// The log file's name with a trailing ".log" dropped, then "-comm.log+".
QString commTraceName()
{
    const CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    // Without a log sink the name is empty and the result is just "-comm.log+"; with "app.log" it
    // is "app-comm.log+".
    QString name = sink ? sink->logFileName() : QString();
    if (name.endsWith(QLatin1String(".log")))
        name.chop(4);
    return name + QStringLiteral("-comm.log+");
}

// The step under way when the readout failed (0 the device check, then the
// file search, fiscal memory and journal) shows the dialog's failure icon in
// place of its own picture, at that picture's size; the later steps keep
// their not-done look.
void showFailedStep(Ui::R7KELReadoutDialog &ui, int part)
{
    QLabel *const steps[] = {ui.m_check1, ui.m_fi1, ui.m_fm1, ui.m_pm1};
    if (part < 0 || part > 3)
        return;
    QLabel *step = steps[part];
    const QSize size = step->pixmap(Qt::ReturnByValue).size();
    const QPixmap failed(QStringLiteral(":/images/cancel.png"));
    // A label without a picture has an empty size, and scaling to that would give nothing to show,
    // so the icon then keeps its own size.
    step->setPixmap(size.isEmpty() ? failed : failed.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Code 11 is worded as a timeout and other positive codes are shown as numbers. With 0 or a
// negative code the message stands alone.
QString resultText(const R7KELReadoutResult &result)
{
    if (result.code == kCodeTimeout)
        return result.message + R7KELReadoutDialog::tr(" Upłynął czas oczekiwania na odpowiedź urządzenia.");
    if (result.code > 0)
        return result.message + R7KELReadoutDialog::tr(" Kod komunikacji: %1").arg(result.code);
    return result.message;
}

} // namespace

struct R7KELReadoutDialog::Private
{
    // The step under way, 0 to 3. It selects both the pictures that are enabled and the one that
    // showFailedStep replaces.
    int part = 0;
    R7KELDiskCacheItem item;
    // Set from runReadout until a result or a cancellation has been shown. reject and closeEvent
    // refuse to close while it is set.
    bool running = false;
    bool quitting = false; // the application quits: no phase starts or reports any more
    QTimer *closeTimer = nullptr;
    QStringList *usedNames = nullptr;
    Ui::R7KELReadoutDialog ui;

    WorkerFactory factory = &R7KELReadoutDialog::makeReadout;
    // Every phase's thread until it has been waited for: a phase-1 thread may
    // still be closing its session while phase 2 runs.
    R7WorkerRunner runner;
    QPointer<R7KELReadoutWorker> worker; // the current phase's; used only for its connections
    R7DeviceDescriptionCatalog ownCatalog; // without the program's device cache

    R7KELDiskCache *diskCache() const { return R7KelApp::current() ? R7KelApp::current()->diskCache() : nullptr; }
    // Returns a reference, and startPhase hands its address to the worker. The fallback catalogue
    // lives in this struct, so it must not go away before the threads have been waited for.
    R7DeviceDescriptionCatalog &catalog()
    {
        R7KELDiskCache *cache = diskCache();
        return cache ? cache->catalog() : ownCatalog;
    }
    QString deviceText(const QString &uniq, qint32 type) { return catalog().formatDeviceString(uniq, quint32(type)); }
};

R7KELReadoutDialog::R7KELReadoutDialog(QWidget *parent)
    : QDialog(parent)
    , d(std::make_unique<Private>())
{
    // The result type travels from a worker's thread in a queued signal, which Qt can deliver only
    // for a registered type.
    qRegisterMetaType<R7KELReadoutResult>("R7KELReadoutResult");
    d->ui.setupUi(this);
    d->ui.m_msg1->clear();
    d->ui.m_msg2->clear();
    d->ui.m_msg3->clear();
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    d->ui.m_pm2->setText(tr("Odczyt pamięci\nchronionej"));
    d->closeTimer = new QTimer(this);
    d->closeTimer->setObjectName(QStringLiteral("closeTimer"));
    d->closeTimer->setSingleShot(true);
    connect(d->closeTimer, &QTimer::timeout, this, &R7KELReadoutDialog::reject);
    // The dialog may still be in its modal loop when the program quits, so it must stop its worker
    // itself.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &R7KELReadoutDialog::onApplicationQuits);
    updatePictures();
}

R7KELReadoutDialog::~R7KELReadoutDialog()
{
    // Must come before the members are destroyed, because a thread may still be using the
    // catalogue held in d.
    settleThreads(d->running);
}

void R7KELReadoutDialog::setUsedNames(QStringList *names)
{
    d->usedNames = names;
}

void R7KELReadoutDialog::setItem(const R7KELDiskCacheItem &item)
{
    d->item = item;
}

void R7KELReadoutDialog::setWorkerFactory(WorkerFactory factory)
{
    d->factory = factory ? std::move(factory) : WorkerFactory(&R7KELReadoutDialog::makeReadout);
}

// Builds the real worker fully before any thread runs it, so these setters need no locking. The
// caller receives a bare pointer and hands it to the runner.
R7KELReadoutWorker *R7KELReadoutDialog::makeReadout(const WorkerSetup &setup)
{
    auto *readout = new R7KELReadout;
    if (!setup.debugFileName.isEmpty())
        readout->setDebugFileName(setup.debugFileName);
    readout->setItem(setup.item);
    readout->setTimeout(setup.timeout);
    readout->setCatalog(setup.catalog);
    // Skipping the fiscal memory and the target directory matter only when data is read, so phase
    // 1 goes without them.
    if (setup.phase == 2) {
        readout->setSkipFm(setup.skipFm);
        readout->setDataDirectory(setup.dataDirectory);
    }
    if (setup.diskCache)
        readout->setDiskCache(setup.diskCache);
    return readout;
}

int R7KELReadoutDialog::runReadout()
{
    // Set before the worker starts, so that an early close or quit already finds a readout to
    // stop.
    d->running = true;
    d->ui.m_msg1->setText(tr("Odczytuję informacje o urządzeniu....."));
    // A range of 0 to 0 makes the bar a busy indicator; showFailure and onPhase2Finished look for
    // that maximum of 0.
    d->ui.m_progress->setRange(0, 0);
    d->ui.m_msg2->clear();
    d->ui.m_cancel->setEnabled(false);
    startPhase(1, false);
    return R7UserPrompts::current().execDialog(*this);
}

// Collects the settings, creates the worker, connects it and only then starts it, so no signal is
// missed. The setup carries a copy of the item as it is now, so later changes to d->item do not
// reach this phase.
void R7KELReadoutDialog::startPhase(int phase, bool skipFm)
{
    R7KelApp *app = R7KelApp::current();
    WorkerSetup setup;
    setup.phase = phase;
    setup.item = d->item;
    setup.catalog = &d->catalog();
    setup.diskCache = d->diskCache();
    // Without the application object the setup keeps its own defaults for the timeout, tracing and
    // directory.
    if (app) {
        if (app->settings().commTracing())
            setup.debugFileName = commTraceName();
        setup.timeout = app->settings().readTimeout();
        if (phase == 2)
            setup.dataDirectory = app->dataDirectory();
    }
    setup.skipFm = skipFm;

    // The readout, or a test's stand-in.
    R7KELReadoutWorker *worker = d->factory(setup);
    connect(worker, &R7KELReadoutWorker::finished, this,
            phase == 1 ? &R7KELReadoutDialog::onPhase1Finished : &R7KELReadoutDialog::onPhase2Finished);
    // Through a connection, not the pointer: the worker may go away on its
    // own thread at any moment after its thread ended.
    connect(this, &R7KELReadoutDialog::cancelReadout, worker, &R7KELReadoutWorker::onCancelled, Qt::DirectConnection);
    // Phase 1 reports no steps and its cancel button is disabled, so these connections are made
    // for phase 2 only. Reports are queued to reach the widgets on the GUI thread. The cancel
    // click is direct, since a worker busy in its phase would not get a queued call in time; it
    // may arrive together with cancelReadout, so onCancelled must stand being called twice.
    if (phase == 2) {
        connect(worker, &R7KELReadoutWorker::nextPart, this, &R7KELReadoutDialog::onNextStep, Qt::QueuedConnection);
        connect(worker, &R7KELReadoutWorker::progress, this, &R7KELReadoutDialog::onProgress, Qt::QueuedConnection);
        connect(d->ui.m_cancel, &QPushButton::clicked, worker, &R7KELReadoutWorker::onCancelled,
                Qt::DirectConnection);
    }
    d->worker = worker;
    // Both phases have the same shape, so a member pointer picks the function that the thread
    // runs.
    const auto entry = phase == 1 ? &R7KELReadoutWorker::onPhase1 : &R7KELReadoutWorker::onPhase2;
    d->runner.start(
        worker, [worker, entry] { (worker->*entry)(); }, [worker] { worker->onCancelled(); },
        &R7KELReadoutWorker::finished);
}

// Blocks the GUI thread until every started phase has ended. Asking for cancellation first keeps
// that wait short; without it, a phase still at work would be waited out to its end.
void R7KELReadoutDialog::settleThreads(bool cancel)
{
    if (cancel)
        emit cancelReadout();
    d->runner.waitAll();
}

void R7KELReadoutDialog::updatePictures()
{
    // A part outside 0 to 3 leaves the pictures as they are.
    if (d->part < 0 || d->part > 3)
        return;
    const Ui::R7KELReadoutDialog &ui = d->ui;
    const QList<QList<QWidget *>> steps{{ui.m_right0, ui.m_fi1, ui.m_fi2},
                                        {ui.m_right1, ui.m_fm1, ui.m_fm2},
                                        {ui.m_right2, ui.m_pm1, ui.m_pm2}};
    for (int step = 0; step < steps.size(); ++step)
        for (QWidget *widget : steps.at(step))
            widget->setEnabled(d->part > step);
}

// Common end of failed and cancelled readouts; a null error means cancelled. In both cases the
// cancel button turns into a close button.
void R7KELReadoutDialog::showFailure(const QString *error)
{
    QProgressBar *bar = d->ui.m_progress;
    // A busy bar has no filled part to colour, so it is made a full bar of one unit. A bar already
    // showing percentages keeps its value and only turns red.
    if (bar->maximum() == 0) {
        bar->setFormat(QString());
        bar->setRange(0, 1);
        bar->setValue(1);
    }
    bar->setStyleSheet(QLatin1String(kRedBar));
    if (error) {
        showFailedStep(d->ui, d->part);
        d->ui.m_msg1->setText(tr("Wystąpił błąd odczytu danych."));
        d->ui.m_msg2->setText(*error);
        d->ui.m_msg2->setStyleSheet(QLatin1String(kRedText));
    } else {
        d->ui.m_msg1->setText(tr("Anulowano na życzenie użytkownika."));
    }
    d->ui.m_msg1->setStyleSheet(QLatin1String(kRedText));
    // From here the button closes the dialog instead of cancelling, and reject is no longer
    // refused.
    d->running = false;
    d->ui.m_cancel->setIcon(QIcon(QStringLiteral(":/images/exit.png")));
    d->ui.m_cancel->setText(tr("Zamknij"));
    d->ui.m_cancel->setEnabled(true);
    // Comes last, as the height needed depends on the texts just set.
    growToFit();
}

// The size was fixed when the dialog was shown; an error text of several
// lines would be cut off, so the dialog grows (within the screen) to show it.
void R7KELReadoutDialog::growToFit()
{
    QLayout *box = layout();
    // Only a layout with wrapping content has a height that depends on the width; for others there
    // is nothing to compute.
    if (!box || !box->hasHeightForWidth())
        return;
    int needed = box->totalHeightForWidth(width());
    if (const QScreen *where = screen())
        needed = qMin(needed, where->availableGeometry().height());
    if (needed > height())
        setFixedSize(width(), needed);
}

void R7KELReadoutDialog::showError(const QString &text)
{
    R7LOG(1) << "Readout failed: " << text;
    showFailure(&text);
}

void R7KELReadoutDialog::showCancelled()
{
    showFailure(nullptr);
}

// Only an explicit Yes counts; No is the default button, and closing the question in another way
// also refuses.
bool R7KELReadoutDialog::ask(const QString &text)
{
    R7UserPrompts::Message question;
    question.icon = QMessageBox::Question;
    question.title = tr("Pytanie");
    question.text = text; // device texts come from the device: never rich text
    question.format = Qt::PlainText;
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    return R7UserPrompts::current().message(this, question) == QMessageBox::Yes;
}

// Without a cache the check gets an empty folder name. On a problem the text in error is meant to
// follow the caller's own sentence.
bool R7KELReadoutDialog::databaseUsable(const QString &uniq, QString *error)
{
    R7KELDiskCache *cache = d->diskCache();
    const QString folder = cache ? cache->getPathByUniq(uniq) : QString();
    return R7ProtMem::checkDatabaseVersion(folder, error);
}

bool R7KELReadoutDialog::cachedFolderReadable(const QString &folder, bool *replaces)
{
    // Asked before settleMarked, so that a folder whose writer is still at work is not touched.
    const QString held = R7FolderRecovery::writerHoldingMessage(folder);
    if (!held.isEmpty()) {
        showError(held);
        return false;
    }
    QString unsettled;
    const R7FolderRecovery::Outcome outcome = R7FolderRecovery::settleMarked(folder, &unsettled);
    *replaces = R7FolderRecovery::replaceable(outcome);
    // The readout goes on if the folder is settled or may be replaced. Otherwise the reason has
    // been shown and the caller must stop.
    if (!*replaces && !R7FolderRecovery::settled(outcome)) {
        showError(unsettled);
        return false;
    }
    return true;
}

// Takes over what the cache knows of the device, while the connection data in d->item stays as the
// user gave it, since that is where the device answered. The type is filled in later by
// onPhase1Finished.
void R7KELReadoutDialog::takeCachedDevice(const R7KELReadoutResult &result, const R7KELDiskCacheItem &cached,
                                          const QString &name)
{
    d->item.fm = cached.fm;
    d->item.pm = cached.pm;
    d->item.volids = cached.volids;
    d->item.path = cached.path;
    d->item.name = name;
    d->item.uniq = result.uniq;
    d->item.volid = result.volid;
}

// Whether the device that answered is the one to read, and under which name;
// false when the readout ends here (its state is shown).
bool R7KELReadoutDialog::settleDevice(const R7KELReadoutResult &result)
{
    R7KELDiskCache *cache = d->diskCache();
    const bool cached = cache && cache->containsUniq(result.uniq);
    const QString found = d->deviceText(result.uniq, result.devType);
    const QString expected = d->deviceText(d->item.uniq, d->item.type);
    const QString dbProblem = tr(" Niestety w trakcie kontroli bazy danych wykryto problem. ");
    QString error;
    // A cached device that a writer holds now is not read: its database is
    // in the middle of that write, and no check of it would be true. Nor is
    // one whose folder a cut-off write left unsettled, but where nothing
    // opens, or whose archive does not open: the readout replaces that, and
    // no database is checked.
    bool replaces = false;
    if (cached && !cachedFolderReadable(cache->getPathByUniq(result.uniq), &replaces))
        return false;

    // The expected device answered. No question is needed, only a database that can be used or
    // will be replaced.
    if (!d->item.uniq.isEmpty() && d->item.uniq == result.uniq) {
        if (replaces || databaseUsable(result.uniq, &error))
            return true;
        showError(tr("W trakcie próby odczytu urządzenia o numerze unikatowym %1 wykryto problem z bazą danych "
                     "uniemożliwiający odczyt. ")
                      .arg(expected)
                  + error);
        return false;
    }
    // Another device answered, and it is cached. The user may switch to it, and its cached name is
    // then taken without asking.
    if (!d->item.uniq.isEmpty() && cached) {
        const QString m = tr("Oczekiwano urządzenia o numerze unikatowym %1, ale znaleziono urządzenie o numerze "
                             "unikatowym %2, które znajduje się już w pamięci podręcznej programu.")
                              .arg(expected, found);
        // Checked before the question, so the user is not asked to agree to a readout that could
        // not go on.
        if (!replaces && !databaseUsable(result.uniq, &error)) {
            showError(m + dbProblem + error);
            return false;
        }
        if (!ask(m + tr(" Czy odczytać znalezione urządzenie zamiast oczekiwanego?"))) {
            showCancelled();
            return false;
        }
        const R7KELDiskCacheItem c = cache->getItemByUniq(result.uniq);
        takeCachedDevice(result, c, c.name);
        return true;
    }
    // Another device answered, and it is not cached. It can only be read as a new device, so it
    // needs a name of its own.
    if (!d->item.uniq.isEmpty()) {
        if (!ask(tr("Oczekiwano urządzenia o numerze unikatowym %1, ale znaleziono urządzenie o numerze unikatowym "
                    "%2, które nie znajduje się w pamięci podręcznej programu. Czy odczytać znalezione urządzenie i "
                    "utworzyć nowe urządzenie?")
                     .arg(expected, found))) {
            showCancelled();
            return false;
        }
        // These fields describe the expected device. Left in place, they would present the new one
        // as already read.
        d->item.volids.clear();
        d->item.path.clear();
        d->item.fm = false;
        d->item.pm = false;
        const GetSingleTextDialog::Result name = GetSingleTextDialog::getText(
            this, tr("Nowa nazwa"),
            tr("Podaj nową nazwę dla nowo tworzonego urządzenia. Anuluj aby zrezygnować z odczytu."), QString(), 1,
            d->usedNames);
        if (!name.confirmed) {
            showCancelled();
            return false;
        }
        d->item.name = name.text;
        d->item.uniq = result.uniq;
        d->item.volid = result.volid;
        return true;
    }
    // From here on no particular device was expected, because the item has no unique number.
    if (!cached)
        return true; // a new device: phase 2 makes its folder

    const QString m = tr("Rozpoczęto odczyt nowego urządzenia, ale znaleziono urządzenie o numerze unikatowym %1, "
                         "które znajduje się już w pamięci podręcznej programu.")
                          .arg(found);
    if (!replaces && !databaseUsable(result.uniq, &error)) {
        showError(m + dbProblem + error);
        return false;
    }
    if (!ask(m + tr(" Czy odczytać ponownie?"))) {
        showCancelled();
        return false;
    }
    const R7KELDiskCacheItem c = cache->getItemByUniq(result.uniq);
    QString name = c.name;
    // The cached name wins unless the user typed a different one and confirms it. Typing "Bar" for
    // a device stored as "Kasa" brings up the question, and No keeps "Kasa".
    if (c.name != d->item.name
        && ask(tr("Podano nową nazwę dla urządzenia: '%1', ale znalezione urządzenie o numerze unikatowym %2 ma w "
                  "bazie nazwę '%3'. Czy dokonać zmiany nazwy na nowo podaną nazwę?")
                   .arg(d->item.name, found, c.name)))
        name = d->item.name;
    takeCachedDevice(result, c, name);
    return true;
}

void R7KELReadoutDialog::on_m_cancel_clicked()
{
    // Cancelling only sends the request. The dialog stays open until the worker's finished signal
    // brings its result.
    if (d->running)
        emit cancelReadout();
    else
        reject();
}

void R7KELReadoutDialog::onPhase1Finished(R7KELReadoutResult result)
{
    // A result may still be queued when the application quits; it must neither start phase 2 nor
    // open a question.
    if (d->quitting)
        return;
    // Online devices are stored in the catalogue at an offset, so the reported type is added to
    // that base before the look-up.
    const qint64 id = qint64(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE) + result.devType;
    if (!d->catalog().contains(quint64(id))) {
        R7FileVersion::v version;
        if (R7KelApp *app = R7KelApp::current())
            version = app->versionInfo()->productVersion();
        showError(tr("Wersja %1.%2%3 aplikacji nie obsługuje tego urządzenia. Użyj nowszej wersji.")
                      .arg(version.major)
                      .arg(version.minor)
                      .arg(version.third));
        return;
    }
    if (result.status != 0) {
        showError(resultText(result));
        return;
    }
    d->ui.m_msg1->setText(tr("Numer unikatowy urządzenia: %1, numer pamięci chronionej: %2.")
                              .arg(d->deviceText(result.uniq, result.devType), QString::number(result.volid)));
    // settleDevice has already shown the reason when it returns false, so nothing is left to do
    // here.
    if (!settleDevice(result))
        return;

    // The device check is over, so a failure from now on marks the file search until onNextStep
    // reports a later part.
    d->part = 1;
    R7KELDiskCache *cache = d->diskCache();
    // What the device reported replaces the item's values in every case that settleDevice lets
    // through, including the type, which none of its branches sets.
    d->item.path = cache ? cache->getPathByUniq(result.uniq) : QString();
    d->item.uniq = result.uniq;
    d->item.volid = result.volid;
    d->item.type = result.devType;

    d->ui.m_msg2->setText(tr("Wyszukuję pliki do odczytania..."));
    d->ui.m_cancel->setEnabled(false);
    startPhase(2, result.skipFm);
    // Enabled only after startPhase has connected the button to the new worker, so a click cannot
    // miss it.
    d->ui.m_cancel->setEnabled(true);
    updatePictures();
}

// On failure the part last reported by onNextStep tells showError which step to mark. On success
// the dialog stays readable for a while and then closes by itself.
void R7KELReadoutDialog::onPhase2Finished(R7KELReadoutResult result)
{
    if (d->quitting)
        return;
    if (result.status != 0) {
        showError(resultText(result));
        return;
    }
    d->ui.m_msg2->setText(tr("Odczyt danych zakończony poprawnie."));
    d->ui.m_msg3->clear();
    QProgressBar *bar = d->ui.m_progress;
    if (bar->maximum() < 100)
        bar->setRange(0, 100); // still busy when no step came
    bar->setValue(100);
    // Must be cleared before the timer fires, as reject does nothing while a readout is running.
    d->running = false;
    d->ui.m_cancel->setIcon(QIcon(QStringLiteral(":/images/exit.png")));
    d->ui.m_cancel->setText(tr("Zamknij"));
    d->closeTimer->start(kCloseAfterSuccessMs);
}

void R7KELReadoutDialog::onNextStep(int part, QString message)
{
    d->part = part;
    // Parts 0 and 1 have no measurable progress and keep the busy bar. From part 2 on the bar
    // shows percentages.
    if (part > 1) {
        d->ui.m_progress->setRange(0, 100);
        d->ui.m_progress->setFormat(QStringLiteral("%p%"));
    }
    d->ui.m_msg2->setText(message);
    d->ui.m_msg3->clear();
    updatePictures();
}

// Stops at 99, leaving 100 to onPhase2Finished: 42.7 shows as 42 and 99.8 as 99. A negative value
// leaves the bar alone, but the message is still shown.
void R7KELReadoutDialog::onProgress(double perc, QString message)
{
    // NaN fails every comparison; nothing out of int's range is converted.
    if (perc >= 99)
        d->ui.m_progress->setValue(99);
    else if (perc >= 0)
        d->ui.m_progress->setValue(int(perc));
    d->ui.m_msg3->setText(message);
}

// Grows the dialog to its minimum if needed, lets pending layout events run, and only then fixes
// the size that results.
void R7KELReadoutDialog::sizeTimer()
{
    const QSize hint = minimumSizeHint();
    if (width() < hint.width() || height() < hint.height())
        resize(hint);
    QCoreApplication::processEvents();
    setFixedSize(size());
}

void R7KELReadoutDialog::onApplicationQuits()
{
    // Blocks until the worker has ended, so no thread outlives the application's objects that it
    // uses.
    settleThreads(d->running);
    // A phase stopped before it ran, or whose result is still queued, must
    // not go on (phase 2 would start while the program ends).
    d->quitting = true;
    // The worker's own result will be ignored now, so the dialog is brought to its final state
    // here, which also clears running.
    if (d->running)
        showCancelled();
}

// Every way of closing that ends in reject, the timer included, is held back while a readout runs.
void R7KELReadoutDialog::reject()
{
    if (d->running)
        return;
    // The folder is settled only when the phase's thread has ended.
    settleThreads(false);
    QDialog::reject();
}

// Escape acts as a click on the button, so it cancels or closes just as the button would and does
// nothing while that is disabled. QDialog's own handling would call reject, which a running
// readout ignores.
void R7KELReadoutDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (d->ui.m_cancel->isEnabled())
        d->ui.m_cancel->click();
}

void R7KELReadoutDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QCoreApplication::processEvents();
    // Queued, so the size is fixed after this event has been handled. The call goes by name, so
    // sizeTimer must remain a slot or be invokable.
    QMetaObject::invokeMethod(this, "sizeTimer", Qt::QueuedConnection);
}

// Covers closing by the window system, which can ask for it even though the title bar has no close
// button.
void R7KELReadoutDialog::closeEvent(QCloseEvent *event)
{
    if (d->running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
