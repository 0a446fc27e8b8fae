#pragma once

#include "R7KELReadoutResult.h"
#include "r7kengine_export.h"

#include <QObject>
#include <QString>

// What the readout dialog runs a phase on: the device readout, or a stand-in
// that plays one. The dialog connects to it by these members, so a worker
// missing one does not compile.
//
// Threads: the phase slots run on the worker's own thread; onCancelled() may
// be called from any thread.
class R7KENGINE_EXPORT R7KELReadoutWorker : public QObject
{
    Q_OBJECT
public:
    explicit R7KELReadoutWorker(QObject *parent = nullptr);
    ~R7KELReadoutWorker() override;
    R7KELReadoutWorker(const R7KELReadoutWorker &) = delete;
    R7KELReadoutWorker &operator=(const R7KELReadoutWorker &) = delete;

public slots:
    virtual void onPhase1() = 0;
    virtual void onPhase2() = 0;
    virtual void onCancelled() = 0;

signals:
    void progress(double perc, QString message);
    void finished(R7KELReadoutResult result);
    void nextPart(int part, QString message);
};
