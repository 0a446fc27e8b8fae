#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace testkit {

// The bytes of a journal volume's medium description in the given layout
// version: 28 bytes up to version 3, 54 for version 4, 118 from version 5.
// Texts are written as given and zero-padded or cut to their field width;
// cut the result with left() for a short file.
QByteArray mediumDescription(quint16 version, qint32 devtype, qint32 volid, const QByteArray &uniq, qint32 firstdoc,
                             const QByteArray &noEwid = {}, const QByteArray &nip = {}, quint16 workmode = 0,
                             const QByteArray &softVersion = {});

} // namespace testkit
