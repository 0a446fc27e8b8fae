#pragma once

// Text fields of fiscal-memory files: internal to r7fm, not exported.

#include <QByteArray>
#include <QString>

namespace r7fm {

// Decodes a stored 8-bit text: the bytes up to the first 0x00 (all of them when
// there is none), in Windows-1250 whatever the host's locale is, untrimmed.
QString textFrom1250(const char *data, int size);
QString textFrom1250(const QByteArray &bytes);

// All the bytes decoded as Windows-1250, zero bytes included.
QString decode1250(const QByteArray &bytes);

} // namespace r7fm
