/*
 * Stores each argument unchanged in its like-named member, so a result needs no further setup
 * before being emitted.
 */
#include "R7KELReadoutResult.h"

R7KELReadoutResult::R7KELReadoutResult(int status, int code, const QString &message, const QString &uniq, int volid,
                                       int devType, bool skipFm)
    : message(message)
    , uniq(uniq)
    , volid(volid)
    , status(status)
    , code(code)
    , skipFm(skipFm)
    , devType(devType)
{
}
