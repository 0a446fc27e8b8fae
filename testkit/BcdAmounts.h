#pragma once

#include <QByteArray>

namespace testkit {

// Device amount bytes (packed BCD, ten's complement for negatives) made by plain
// integer arithmetic, independent of the library's own BCD code. A value outside
// the width's range is a mistake in the test and stops it.

// 6 bytes, 12 digits: -500000000000 .. 499999999999 units.
QByteArray bcd6(qint64 units);

// 12 bytes, 24 digits: -5 * 10^23 .. 5 * 10^23 - 1 units.
QByteArray bcd12(__int128 units);

} // namespace testkit
