#include "R7KELVerifierStage.h"

#include <PublicKey.h>
#include <R7StaticRSAKey.h>

#include <QCryptographicHash>
#include <QtEndian>

R7KELVerifierStage::~R7KELVerifierStage() = default;

QString R7KELVerifierStage::siblingSigName(const QString &name)
{
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > slash ? name.left(dot) : name;
    return stem + QStringLiteral(".SIG");
}

std::unique_ptr<PublicKey> R7KELVerifierStage::makerPublicKey(const R7StaticRSAKey &key)
{
    return std::make_unique<PublicKey>(QString::fromLatin1(key.n().toHex()), QString::fromLatin1(key.e().toHex()));
}

QByteArray R7KELVerifierStage::makerDigest(const QByteArray &signedBytes, int signedLength, const QString &uniq,
                                           quint32 number, bool littleEndian)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(signedBytes.constData(), qBound(0, signedLength, signedBytes.size()));
    hash.addData(uniq.toLatin1());
    hash.addData("\0", 1);
    uchar raw[4];
    if (littleEndian)
        qToLittleEndian<quint32>(number, raw);
    else
        qToBigEndian<quint32>(number, raw);
    hash.addData(reinterpret_cast<const char *>(raw), 4);
    return hash.result();
}

bool R7KELVerifierStage::showsOrder(quint32 number)
{
    return qbswap(number) != number;
}

const char *R7KELVerifierStage::orderName(NumberOrder order)
{
    switch (order) {
    case NumberOrder::BigEndian:
        return "big-endian";
    case NumberOrder::LittleEndian:
        return "little-endian";
    case NumberOrder::Undecided:
        break;
    }
    return "undecided";
}
