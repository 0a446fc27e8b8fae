#pragma once

#include "r7kengine_export.h"

#include <QMetaType>
#include <QString>

// The outcome of one readout phase, copied to the dialog through a queued
// signal (registered by registerAcquisitionMetaTypes()). status 0 is success;
// code carries the file-transfer result of the call that failed.
class R7KENGINE_EXPORT R7KELReadoutResult
{
public:
    R7KELReadoutResult() = default;
    R7KELReadoutResult(int status, int code, const QString &message, const QString &uniq = QString(), int volid = 0,
                       int devType = 0, bool skipFm = false);
    R7KELReadoutResult(const R7KELReadoutResult &other) = default;
    R7KELReadoutResult &operator=(const R7KELReadoutResult &other) = default;

    QString message;
    QString uniq;
    qint32 volid = 0;
    qint32 status = 0;
    qint32 code = 0;
    bool skipFm = false;
    qint32 devType = 0;
};

Q_DECLARE_METATYPE(R7KELReadoutResult)
