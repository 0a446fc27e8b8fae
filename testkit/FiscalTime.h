#pragma once

#include <QDateTime>
#include <QStringList>
#include <QVector>

namespace testkit {

// Seconds since 2000-01-01 00:00:00 UTC, through Qt's own epoch arithmetic,
// so that written device times never depend on the reader's calendar code.
qint64 secondsSince2000(const QDateTime &utc);

// The rows of numbers that testkit/gregorian_oracle.py prints for the given
// arguments (an independent Gregorian calendar); empty when it failed.
QVector<QVector<qint64>> gregorianOracle(const QStringList &args);

} // namespace testkit
