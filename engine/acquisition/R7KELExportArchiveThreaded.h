#pragma once

#include "r7kengine_export.h"

#include <QObject>
#include <QString>

#include <atomic>

// Writes a device's export archive (the cache entries plus "device.json") on a
// worker thread, with progress and abort. The archive is written beside the
// target as "<target>.part" and renamed over the target only when complete, so
// a failed or aborted export leaves the user's previous file as it was.
// Entries an import would refuse (unsafe names, links) are left out; a
// successful export that left any out says how many in its message, else
// the message is empty.
// abortWork() may be called from any thread (the GUI's, through a direct
// connection).
class R7KENGINE_EXPORT R7KELExportArchiveThreaded : public QObject
{
    Q_OBJECT
public:
    explicit R7KELExportArchiveThreaded(QObject *parent = nullptr);

    void setSourcePath(const QString &folder);
    void setTargetPath(const QString &zipFile);

public slots:
    void onStartup();
    void abortWork();

signals:
    void ready(bool status, QString message);
    void progress(QString message);
    void enableAbort(bool enable);

private:
    bool fail(const QString &part, const QString &message);

    QString m_source;
    QString m_target;
    std::atomic<bool> m_abort { false };
};
