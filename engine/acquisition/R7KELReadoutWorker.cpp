/*
 * Out-of-line constructor and destructor of an abstract base that holds no state.
 */
#include "R7KELReadoutWorker.h"

R7KELReadoutWorker::R7KELReadoutWorker(QObject *parent)
    : QObject(parent)
{
}

R7KELReadoutWorker::~R7KELReadoutWorker() = default;
