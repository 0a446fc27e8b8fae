#pragma once

#include "R7KELDiskCacheItem.h"
#include "R7KELReadoutResult.h"
#include "r7kengine_export.h"

#include <QDialog>

#include <functional>
#include <memory>

class QStringList;
class R7DeviceDescriptionCatalog;
class R7KELDiskCache;
class R7KELReadoutWorker;

namespace Ui {
class R7KELReadoutDialog;
}

// The modal window in which a device is read: phase 1 says which device
// answered, the user settles whether it is the expected one and how it is
// named, phase 2 brings its cache folder up to date. Shows the steps, the
// progress, and the success or the error.
//
// GUI thread. Each phase runs on a worker of its own thread; the dialog talks
// to it only through its signals and slots. While a phase runs the
// dialog cannot be closed (button, Escape, window manager); once its result
// has arrived the dialog still waits for the worker's thread before it
// closes, because the folder is settled only when that thread ends. An
// application quitting, or the dialog's destruction, cancels a running phase
// and waits for its thread.
class R7KENGINE_EXPORT R7KELReadoutDialog : public QDialog
{
    Q_OBJECT
public:
    // What a phase's worker is prepared with.
    struct WorkerSetup
    {
        int phase = 1;
        R7KELDiskCacheItem item;
        int timeout = 0;
        QString debugFileName; // empty: no communication trace
        bool skipFm = false;   // phase 2
        QString dataDirectory; // phase 2
        R7DeviceDescriptionCatalog *catalog = nullptr;
        R7KELDiskCache *diskCache = nullptr;
    };
    // Makes a parentless worker for the phase.
    using WorkerFactory = std::function<R7KELReadoutWorker *(const WorkerSetup &setup)>;

    explicit R7KELReadoutDialog(QWidget *parent = nullptr);
    ~R7KELReadoutDialog() override;
    R7KELReadoutDialog(const R7KELReadoutDialog &) = delete;
    R7KELReadoutDialog &operator=(const R7KELReadoutDialog &) = delete;

    // Not owned; must outlive the dialog.
    void setUsedNames(QStringList *names);
    void setItem(const R7KELDiskCacheItem &item);
    // Starts phase 1 and runs the dialog modally.
    int runReadout();

    // For tests: the workers come from `factory`; nullptr restores the readout.
    void setWorkerFactory(WorkerFactory factory);
    // The factory of the real readout, for a test's factory that watches it.
    static R7KELReadoutWorker *makeReadout(const WorkerSetup &setup);

    void reject() override;

signals:
    void cancelReadout();

public slots:
    void on_m_cancel_clicked();
    void onPhase1Finished(R7KELReadoutResult result);
    void onPhase2Finished(R7KELReadoutResult result);
    void onNextStep(int part, QString message);
    void onProgress(double perc, QString message);
    void sizeTimer();

private slots:
    void onApplicationQuits();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void startPhase(int phase, bool skipFm);
    void settleThreads(bool cancel);
    void updatePictures();
    void showFailure(const QString *error);
    void growToFit();
    void showError(const QString &text);
    void showCancelled();
    bool ask(const QString &text);
    bool databaseUsable(const QString &uniq, QString *error);
    // Whether a cached device's folder may be read now (no writer holds it,
    // a write cut off there is settled), else false with the reason shown;
    // *replaces when nothing opens there, which the readout replaces.
    bool cachedFolderReadable(const QString &folder, bool *replaces);
    void takeCachedDevice(const R7KELReadoutResult &result, const R7KELDiskCacheItem &cached, const QString &name);
    bool settleDevice(const R7KELReadoutResult &result);

    struct Private;
    std::unique_ptr<Private> d;
};
