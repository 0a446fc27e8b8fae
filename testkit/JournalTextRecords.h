#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// Typed writers of the journal records that carry texts, marks and settings
// rather than sale amounts: free lines, section marks, sets, card numbers,
// separators, text blocks, routes and ports, the signature, and the records of
// fiscal-report documents. Laid out from the record tables with
// JournalPayload, independent of the journal parser; each returns the payload
// that JournalDocumentWriter::record wraps.
namespace testkit {
namespace records {

// 'F': a free text line (57), a second text (57), a number.
QByteArray freeLine(const QString &text, const QString &second = QString(), quint32 number = 0);
// 'G': a tax number (10).
QByteArray taxNumber(const QString &nip);
// 'e', 0x86: one byte.
QByteArray byteMark(quint8 value);
// 'f': a set's name (40) and code (13).
QByteArray setHeader(const QString &name, const QString &code);
// 'q': a card number (41).
QByteArray cardNumber(const QString &number);
// 'S': a separator (no payload).
QByteArray separator();
// 0xB5, 0x87, 0x8F: one unsigned 32-bit number.
QByteArray number32(quint32 value);
// 'l': texts ended by NULs; layout 0 counts them first (u16), layouts 1 and 2
// start with a mark byte.
QByteArray textBlock(const QStringList &texts, int layout, quint8 mark = 0x28);
// 0xE0 (560), 0xE1, 0xE2 (244), 0xE3 (120): a byte, then the route text.
QByteArray route(quint16 code, const QString &text, quint8 first = 0);
// 0xE4, 0xE5: a port name (20) and an extra text (300).
QByteArray port(const QString &name, const QString &text);
// 't': the 256-byte signature.
QByteArray signature(const QByteArray &bytes);

// Fiscal-report document records.
QByteArray vatRates(const std::array<quint16, 7> &codes);       // 0x81
QByteArray dateChange(quint32 oldSeconds, quint32 newSeconds);   // 0x82
QByteArray fixedText(const QString &text, int width);            // 0x83 (3), 0x84 (100), 0x88 (20), 0x89 (140)
QByteArray program(const QString &name, const QByteArray &sum32); // 0x85: name (64), 32 checksum bytes
QByteArray address(const QStringList &six);                       // 0x8B: 6, 70, 70, 70, 15, 15
// 0x8C: command code (42), EventHub state, WebApi check, document-kind mask.
QByteArray sendSettings(const QString &command, quint32 state, quint32 webApi, quint8 mask);

} // namespace records
} // namespace testkit
