#pragma once

#include "R7KELArchiveTracker.h"
#include "r7kengine_export.h"

#include <QObject>

class R7CacheArchive;

// Adds the archive's medium descriptions to the tracker as an opened archive
// gets them: "MEDIUM" of every volume in ascending order, or "TRAVEK" when no
// volume has a valid "MEDIUM". The tracker's lastWorkMode() then is the
// device's work mode.
R7KENGINE_EXPORT void addArchiveMedia(const R7CacheArchive &archive, R7KELArchiveTracker &tracker);

// Opens a device's cache archive on a worker thread and hands a tracker with
// the archive and its medium descriptions to the GUI thread. The archive's
// handle moves to the application's thread before ready() is emitted, exactly
// once.
class R7KENGINE_EXPORT R7KELOpenArchiveThreaded : public QObject
{
    Q_OBJECT
public:
    explicit R7KELOpenArchiveThreaded(QObject *parent = nullptr);

public slots:
    // The device folder; called from another thread it re-posts itself.
    void onStartup(QString path);

signals:
    void ready(bool result, R7KELArchiveTracker archive);
};
