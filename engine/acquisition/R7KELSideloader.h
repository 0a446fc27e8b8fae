#pragma once

#include "R7KELDiskCacheItem.h"
#include "r7kengine_export.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class R7KELDiskCache;
class R7KELFiscalDumpHandler;

// Brings device data into the device cache without a device: a journal or
// fiscal-memory folder copied from a device (mode 2), an archive exported
// earlier (mode 1), a rebuild of a device's "documents.db" from its archive
// (mode 0) and a virtual device's fiscal memory rebuilt from its journal
// (mode 3).
//
// One object serves one run: the GUI thread sets it up and hands it to the
// main window's R7WorkerRunner, which moves it to a thread of the runner's
// own and starts do_process() there by a queued call (do_process() also
// re-invokes itself there when called from another thread). Only abortWork()
// may be called from another thread while it runs. Every writer
// follows the disk cache's writer protocol, so a failure or an abort leaves
// "device.json", "cache" and "documents.db" as they were and a new device
// leaves nothing; the exceptions: a known device's folder load whose
// description cannot be written after the index commit keeps its new data,
// and a new device imported from an archive with unreadable documents stays
// with the documents that could be read (its notice says so, and that a
// readout of the device fetches the rest).
//
// The procedures return false only on abort; every other failure appends a
// Polish message to the run's result text.
class R7KENGINE_EXPORT R7KELSideloader : public QObject
{
    Q_OBJECT
public:
    struct ArchiveLoad
    {
        QString path;
        R7KELDiskCacheItem item;
    };

    explicit R7KELSideloader(QObject *parent = nullptr);
    ~R7KELSideloader() override;
    R7KELSideloader(const R7KELSideloader &) = delete;
    R7KELSideloader &operator=(const R7KELSideloader &) = delete;

    // GUI thread: also takes the copy of the device catalogue that the
    // procedures read, since the GUI thread may insert into the original.
    void setDiskCache(R7KELDiskCache *cache);
    void setArchiveLoads(const std::vector<ArchiveLoad> &loads);
    void setDataDirectory(const QString &directory);
    void setProcessMode(const int &mode);
    void setFollowUpMode(const int &mode);

    // Journal folder of one volume ("TRAVEK.DAT" or "MEDIUM.DAT" inside).
    bool processSingle(const QString &folder);
    // Fiscal-memory folder ("ECR_DATA.DAT" inside).
    bool processSingleFM(const QString &folder);
    bool processArchive(const ArchiveLoad &load);
    bool processSingleReload(const QString &folder);
    bool processFMBuild(const QString &folder);

    // The messages appended so far.
    QStringList errors() const;

    // For tests: called on the run's own thread as each run starts, before
    // any of its signals, so a test can connect to the run directly (and
    // hold it where it needs to); nullptr, the default, for none.
    static void setRunStartHook(void (*hook)(R7KELSideloader *run));

public slots:
    void abortWork();
    void do_process();

signals:
    void ready(QString message, int followUp);
    // data: the rebuilt fiscal memory; it goes with the last copy of the
    // pointer, also when no receiver takes it.
    void readyWithData(QString message, int followUp, std::shared_ptr<R7KELFiscalDumpHandler> data);
    void enableAbort(bool enable);
    void progress(QString message);
    // A run that succeeded but left something out (an index rebuild or the
    // import of a new device that skipped unreadable documents) says what,
    // just before its ready.
    void notice(QString message);

public:
    // Shared by the procedures' source files; defined in a private header.
    struct Private;

private:
    std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(std::shared_ptr<R7KELFiscalDumpHandler>)
