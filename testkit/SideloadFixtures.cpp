/*
 * Builds the table of ECR_DATA variants, pairing input bytes with the expected verdict and values.
 * The well-formed entries start from one base record, copied and changed in the respect under
 * test, then serialised by fmEcrData. The others are literal JSON, generated noise or no bytes at
 * all.
 */
#include "SideloadFixtures.h"

#include "FmFiles.h"

namespace testkit {

QVector<EcrDataVariant> ecrDataVariants()
{
    FmEcrData utf8;
    utf8.uniqueNumber = QStringLiteral("ABC12345678901");
    utf8.mapId = QStringLiteral(" 12 ");
    utf8.fmChksum = QStringLiteral("Zażółć gęślą jaźń");
    utf8.factoryNumber = QStringLiteral("Łódź 7");
    FmEcrData win1250 = utf8;
    win1250.windows1250 = true;
    FmEcrData letters = utf8;
    letters.mapId = QStringLiteral("abc");
    FmEcrData numeric = utf8;
    numeric.mapId = QStringLiteral("7");
    numeric.mapIdAsNumber = true;
    FmEcrData noUniq = utf8;
    noUniq.uniqueNumber.clear();
    const QString uniq = utf8.uniqueNumber;

    // Bytes that are neither JSON in UTF-8 nor in Windows-1250.
    QByteArray random;
    // A fixed non-zero seed gives the same 64 bytes on every run; this xor-and-shift generator
    // would stay at zero if started there.
    quint32 x = 0x2545F491;
    for (int i = 0; i < 64; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        random.append(char(x & 0xFF));
    }
    // 0x9C is a continuation byte in UTF-8 and a letter in Windows-1250, so in neither can it
    // begin a JSON document.
    random[0] = '\x9C';

    // The type follows the trimmed text: " 12 " gives 12 and "abc" gives 0. A Map_id stored as the
    // JSON number 7 is expected as an empty string with type 0, not as 7.
    return {
        { "utf8", fmEcrData(utf8), EcrDataVariant::Ok, uniq, QStringLiteral("12"), 12 },
        { "windows-1250", fmEcrData(win1250), EcrDataVariant::Ok, uniq, QStringLiteral("12"), 12 },
        { "map-id letters", fmEcrData(letters), EcrDataVariant::Ok, uniq, QStringLiteral("abc"), 0 },
        { "map-id number", fmEcrData(numeric), EcrDataVariant::Ok, uniq, QString(), 0 },
        { "empty uniq", fmEcrData(noUniq), EcrDataVariant::Ok, QString(), QStringLiteral("12"), 12 },
        { "empty ECR_DATA", QByteArrayLiteral("{\"ECR_DATA\": {}}"), EcrDataVariant::NoEcrData, {}, {}, 0 },
        { "ECR_DATA not an object", QByteArrayLiteral("{\"ECR_DATA\": \"x\"}"), EcrDataVariant::NoEcrData, {}, {}, 0 },
        { "empty root", QByteArrayLiteral("{}"), EcrDataVariant::EmptyRoot, {}, {}, 0 },
        { "array root", QByteArrayLiteral("[1, 2]"), EcrDataVariant::EmptyRoot, {}, {}, 0 },
        { "random bytes", random, EcrDataVariant::Malformed, {}, {}, 0 },
        { "empty file", QByteArray(), EcrDataVariant::Malformed, {}, {}, 0 },
    };
}

} // namespace testkit
