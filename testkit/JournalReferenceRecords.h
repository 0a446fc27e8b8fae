#pragma once

#include <QByteArray>
#include <QString>

// Typed writers of the records that refer to other documents or carry a
// lottery code, in the style of the summary writers: values in, payload out.
namespace testkit {
namespace summary {

// 'T': the number of the document holding the header text.
QByteArray headerReference(quint32 number);

// 'i': a byte the readers pass over, then the number of a graphics document.
QByteArray pictureReference(quint8 flag, quint32 number);

// 0xC3: the lottery code, Windows-1250 padded with NULs to 165 bytes.
QByteArray lotteryCode(const QString &text);

} // namespace summary
} // namespace testkit
