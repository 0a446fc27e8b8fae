#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

// Typed writers of the records of configuration-change documents (the 0x80
// event itself is summary::event): new VAT rates, currency, program update,
// point-of-sale address, data-sending schedule. Fields are laid out from the
// record tables, independent of the journal parser.
namespace testkit {
namespace config {

// 0x81: the seven new rate codes A..G.
QByteArray vatRates(const std::array<quint16, 7> &codes);
// 0x83: the three-letter currency code.
QByteArray currency(const QString &code);
// 0x85: program name and version (64) and its 32-byte digest.
QByteArray programUpdate(const QString &nameAndVersion, const QByteArray &digest);
// 0x8B: postcode (6), town (70), post office (70), street (70), house (15),
// flat (15).
QByteArray address(const QStringList &fields);
// 0x8C: command text (42), two numbers and a byte.
QByteArray sendSettings(const QString &command, quint32 first, quint32 second, quint8 last);
// 0x8D: QR codes on receipts: enabled byte and the amount in hundredths.
QByteArray qrCodes(quint8 enabled, qint64 amount);

} // namespace config
} // namespace testkit
