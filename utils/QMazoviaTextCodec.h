#pragma once

#include "r7utils_export.h"

#include <QTextCodec>

// Decodes 8-bit text whose Polish letters use the Mazovia code page, as older
// fiscal printers print it; the other upper-half bytes keep their Latin-1
// meaning. Decoding only: encoding gives an empty array.
//
// Qt owns codecs: create it once with `new` and never delete it; the base
// constructor registers it under "Mazovia".
class R7UTILS_EXPORT QMazoviaTextCodec : public QTextCodec
{
public:
    QMazoviaTextCodec();
    ~QMazoviaTextCodec() override;

    QByteArray name() const override;
    int mibEnum() const override;

protected:
    QString convertToUnicode(const char *in, int length, ConverterState *state) const override;
    QByteArray convertFromUnicode(const QChar *in, int length, ConverterState *state) const override;

private:
    QChar m_table[256];
};
