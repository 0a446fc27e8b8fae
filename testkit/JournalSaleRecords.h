#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// Typed writers of the sale-document records of journal document files. Each
// takes field values in testkit's own structures (never the parser's result
// types, so a misread offset cannot agree with itself), the journal layout
// (0, 1 or 2) and, where a record has length-selected forms, the form; each
// returns the payload, which JournalDocumentWriter::record wraps.
//
// Amounts are in units of their last digit (hundredths for money), written as
// ten's-complement packed BCD; texts are NUL-padded Windows-1250 (Latin-1
// where the record says so) and must fit their fields.
namespace testkit {
namespace sale {

// Length-selected forms of layout 0.
enum class Form {
    Normal,     // 'A' 92 bytes, 'j' 47, 'k' 41, 'x'/'y' 54
    Alternative // 'A' 85 bytes (1-character register text), 'j' 49, 'k' 43, 'x'/'y' 56 (2-byte prefix)
};

struct RecA
{
    quint8 kind = 0, fiscalMark = 0, cancelled = 0;
    quint32 number = 0, seconds = 0;
    QString deviceNumber; // 14
    QString registerId;   // Latin-1: 8, or 1 in the short form
    QString cashier;      // layout 0: 22, layouts 1/2: 32
    QString nip;          // 30
    quint8 printFlags = 0;
    QString nipLabel; // layouts 1/2: 56
    quint8 flag = 0;  // layouts 1/2
};

struct RecD
{
    quint8 kind = 0;
    quint32 seconds = 0, number = 0;
    quint8 flag = 0;
    QString nip; // 10
    quint8 byte20 = 0, byte21 = 0, byte22 = 0; // layouts 1/2
};

struct RecJ
{
    quint8 flag = 0;
    quint32 number = 0;
    QString name, pkwiu, extraText, code; // 80, 49, 50, 51
    qint64 price = 0, value = 0, quantity = 0;
    quint8 quantityDecimals = 0;
    QString unit; // 4
    quint8 vatIndex = 0;
    quint16 vatRate = 0;
    qint64 gross = 0, net = 0, vatAmount = 0;
    quint8 adjustmentKind = 0;
    qint64 adjustmentAmount = 0;
    QString adjustmentName; // 34
};

struct Reca
{
    quint8 flag = 0, storno = 0; // flag: layout 0 only
    QString name;                // 41 / 80
    quint8 vatIndex = 0;         // 0..6; layouts 1/2 store the letter
    qint64 price = 0, value = 0;
    qint64 quantity = 0;        // layout 0: thousandths in a u32; layouts 1/2: packed BCD
    quint8 quantityDecimals = 0; // layouts 1/2
    QString unit;                // 5 / 4
    QByteArray articleCode;      // layout 0: 7 bytes
    QString extraText;           // layouts 1/2: 50
    QString adjustmentText;      // layouts 1/2: 26
    quint8 adjustmentKind = 0;   // layouts 1/2
};

struct RecL
{
    QString name; // 80
    quint8 vatIndex = 0;
    qint64 price = 0, value = 0, quantity = 0;
    quint8 quantityDecimals = 0;
    QString unit, extraText; // 4, 50
    quint8 storno = 0;
};

struct Recj
{
    quint8 prefix1 = 0, prefix2 = 0; // layout 0, older form
    quint8 byte1 = 0;                // layouts 1/2
    quint8 kind = 0;
    qint64 amount = 0;
    QString name, currency; // 25, 3
    qint64 secondAmount = 0; // layout 0
};

struct Reck
{
    quint8 prefix1 = 0, prefix2 = 0;
    quint8 byte0 = 0; // layouts 1/2
    quint8 kind = 0;
    qint64 amount = 0;
    QString name, currency;
};

struct RecVQ
{
    quint32 number = 0; // 'Q' in layouts 1/2
    quint8 kind = 0;
    qint64 amount1 = 0, amount2 = 0, amount3 = 0; // amount2: layout 0, amount3: layouts 1/2
    QString text;                                 // 24 / 80
    quint8 flag = 0, flag2 = 0;                   // flag2: layouts 1/2
};

struct Recs
{
    quint8 flag1 = 0, flag2 = 0; // flag2: layouts 1/2
    qint64 total = 0, secondAmount = 0;
    QString currency;
};

struct Recv
{
    std::array<quint16, 7> rates {};
    std::array<qint64, 7> taxable {}, vatAmount {};
    QString currency;
};

struct RecB2
{
    quint32 number = 0;
    std::array<quint16, 7> rates {};
    std::array<qint64, 7> gross {};
    qint64 total = 0;
    std::array<qint64, 3> otherTotals {};
    QString currency;
};

struct RecM
{
    quint8 kind = 0;
    QString text1, text2; // 80, 40
    quint8 byte121 = 0, byte122 = 0;
};

struct RecN
{
    quint8 byte0 = 0, byte1 = 0, byte2 = 0;
    qint64 amount = 0;
    quint8 byte9 = 0;
};

struct RecO
{
    std::array<quint8, 4> bytes {};
    qint64 amount4 = 0, amount10 = 0, amount16 = 0;
    QString text22, text47; // 25, 9
    std::array<qint64, 7> amounts {};
};

struct RecP
{
    quint8 kind = 0;
    qint64 amount = 0;
    quint8 byte7 = 0;
    QString text; // 25
};

struct RecR
{
    quint8 byte0 = 0, byte1 = 0;
    qint64 amount2 = 0, amount8 = 0, amount14 = 0;
    quint8 byte20 = 0;
    QString text; // 25
    quint32 number46 = 0;
    quint16 number50 = 0;
    quint8 byte52 = 0;
    qint64 amount53 = 0, amount59 = 0, amount65 = 0, amount71 = 0;
};

struct RecU
{
    quint8 byte0 = 0, byte1 = 0;
    qint64 amount2 = 0, amount8 = 0, amount14 = 0;
    QString text; // 25
    quint8 vatIndex = 0, vatIndex2 = 0; // stored as letters
    qint64 amount47 = 0, amount53 = 0;
    quint8 byte59 = 0;
};

struct RecX
{
    quint8 kind = 0;
    QString text; // 113
    quint8 byte114 = 0, byte115 = 0, byte116 = 0;
};

struct RecY
{
    QString text; // 30
    quint8 byte30 = 0;
};

struct Recb
{
    qint8 kind = 0;
    std::vector<quint8> params; // as many as the kind carries, in file order
    QByteArray data;
};

struct Recc
{
    quint8 flag = 0, flag2 = 0; // flag2: layout 0
    QString text;               // 25 / 40
    quint32 number = 0;         // layout 0
    qint64 amount1 = 0, amount2 = 0, amount3 = 0; // amount1: layouts 1/2
    quint8 byte1 = 0, byte2 = 0;                  // layouts 1/2
};

struct Recd
{
    quint8 kind = 0;
    qint64 amount = 0;
    QString text;       // 3
    quint8 byte10 = 0;  // layouts 1/2
};

struct Rech
{
    std::array<quint8, 5> bytes {}; // bytes 0..4 in file order
    qint64 amount5 = 0, amount11 = 0;
    QString text17, text41; // 24, 9
    std::array<qint64, 7> amounts {};
};

struct Recn
{
    quint8 kind = 0;
    qint64 amount1 = 0, amount2 = 0;
    quint8 flag = 0; // layouts 1/2
};

struct Recr
{
    quint8 kind = 0;
    qint64 amount1 = 0;
    QString currency, currency2; // 3, 3
    qint64 amount13 = 0;
    qint64 amountEx19 = 0; // 24 digits
};

struct Recu
{
    quint8 b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0; // b1: layouts 1/2
    qint64 amountA = 0;
    qint64 amountB = 0;             // stored in layout 0 only
    qint64 amountC = 0, amountD = 0; // layouts 1/2
    QString text, text2, text3;     // 24/25, 9, 80 (text3: layouts 1/2)
    quint8 flag = 0;
};

struct Recw
{
    quint8 kind = 0;
    qint64 amount = 0;
    QString text; // 24
    quint8 byte31 = 0;
};

struct Recx
{
    quint8 prefix1 = 0, prefix2 = 0; // layout 0, prefixed form
    qint64 foreignAmount = 0;
    qint64 rate = 0; // 8 digits in layout 0
    qint64 baseAmount = 0;
    QString code, name, baseCurrency; // 4 (3 in layouts 1/2), 25, 3
};

struct Recy
{
    quint8 prefix1 = 0, prefix2 = 0;
    qint64 baseAmount = 0, foreignAmount = 0;
    qint64 rate = 0; // 8 digits in layout 0
    QString code, name, baseCurrency;
};

struct Rec8Dg
{
    quint8 byte0 = 0;
    qint64 amount = 0;
};

struct RecB1
{
    quint8 kind = 0;
    QString name, address, nip; // 342, 342, 20
};

struct RecB3
{
    quint8 kind = 0;
    quint32 number = 0;
    QString text; // 40
};

struct RecB4
{
    quint32 number = 0;
    quint8 kind = 0;
    QString text; // 39
};

struct RecA5
{
    quint8 byte0 = 0, byte1 = 0;
    QString authority, debtor; // 627 each
};

struct RecA7
{
    quint8 byte0 = 0, byte1 = 0;
    quint32 number2 = 0;
    QString text; // 22
    quint32 number28 = 0;
};

struct RecAx
{
    quint8 byte0 = 0, byte1 = 0;
    QString text; // of the given width
};

QByteArray payload(const RecA &r, int layout, Form form = Form::Normal);
QByteArray payload(const RecD &r, int layout);
QByteArray payload(const RecJ &r);
QByteArray payload(const Reca &r, int layout);
QByteArray payload(const RecL &r);
QByteArray payload(const Recj &r, int layout, Form form = Form::Normal);
QByteArray payload(const Reck &r, int layout, Form form = Form::Normal);
// The 'Q' record of layouts 1/2 starts with its number; 'V' has none.
QByteArray payload(const RecVQ &r, int layout, char code);
QByteArray payload(const Recs &r, int layout);
QByteArray payload(const Recv &r);
QByteArray payload(const RecB2 &r);
QByteArray payload(const RecM &r);
QByteArray payload(const RecN &r);
QByteArray payload(const RecO &r);
QByteArray payload(const RecP &r);
QByteArray payload(const RecR &r);
QByteArray payload(const RecU &r);
QByteArray payload(const RecX &r);
QByteArray payload(const RecY &r);
QByteArray payload(const Recb &r);
QByteArray payload(const Recc &r, int layout);
QByteArray payload(const Recd &r, int layout);
QByteArray payload(const Rech &r);
QByteArray payload(const Recn &r, int layout);
QByteArray payload(const Recr &r);
QByteArray payload(const Recu &r, int layout);
QByteArray payload(const Recw &r);
QByteArray payload(const Recx &r, int layout, Form form = Form::Normal);
QByteArray payload(const Recy &r, int layout, Form form = Form::Normal);
QByteArray payload(const Rec8Dg &r);
QByteArray payload(const RecB1 &r);
QByteArray payload(const RecB3 &r);
QByteArray payload(const RecB4 &r);
QByteArray payload(const RecA5 &r);
QByteArray payload(const RecA7 &r);
QByteArray payload(const RecAx &r, int textWidth);

} // namespace sale
} // namespace testkit
