/*
 * Turns the raw bytes of a device description into an outcome plus two identifying texts. Decoding
 * runs through successive gates, and the first one that fails fixes the outcome and leaves both
 * texts empty. The user's message and the numeric types are worked out later from the stored
 * fields, so a caller checks the outcome first.
 */
#include "R7EcrData.h"

#include "R7Log.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextCodec>

namespace {

// A document is usable when it parsed to an object or array; "{}" counts,
// so that an empty root reaches its own message.
bool parsed(const QJsonDocument &document)
{
    return document.isObject() || document.isArray();
}

} // namespace

R7EcrData R7EcrData::decode(const QByteArray &bytes)
{
    R7EcrData result;
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (!parsed(document)) {
        // UTF-8 must be tried first: Windows-1250 maps almost any bytes to characters, so valid
        // UTF-8 letters would come out garbled without an error. Without the codec the same bytes
        // are parsed again and fail alike.
        QTextCodec *codec = QTextCodec::codecForName("Windows-1250");
        const QByteArray reencoded = codec ? codec->toUnicode(bytes).toUtf8() : bytes;
        document = QJsonDocument::fromJson(reencoded, &error);
    }
    if (!parsed(document)) {
        result.outcome = Outcome::Malformed;
        result.errorText = error.errorString();
        R7LOG(-10) << "Invalid json value: " << QString::fromUtf8(bytes) << " err: " << result.errorText;
        return result;
    }
    // A root array passes the check above, but object() gives an empty object for it, so "[1]"
    // ends as EmptyRoot.
    const QJsonObject root = document.object();
    if (root.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        result.outcome = Outcome::EmptyRoot;
        return result;
    }
    const QJsonObject ecr = root.value(QStringLiteral("ECR_DATA")).toObject();
    if (ecr.isEmpty()) {
        R7LOG(-10) << "Empty JSON root object!";
        result.outcome = Outcome::NoEcrData;
        return result;
    }
    result.outcome = Outcome::Ok;
    // A member that is not a string reads as an empty text.
    result.uniq = ecr.value(QStringLiteral("Unique_number")).toString();
    result.mapId = ecr.value(QStringLiteral("Map_id")).toString().trimmed();
    return result;
}

QString R7EcrData::message() const
{
    switch (outcome) {
    case Outcome::Ok:
        return QString();
    case Outcome::Malformed:
        return QCoreApplication::translate("R7EcrData", "Błąd formatu danych opisu urządzenia. Powód: %1").arg(errorText);
    case Outcome::EmptyRoot:
        return QCoreApplication::translate("R7EcrData", "Brak danych opisujących urządzenie. Kod: 1");
    case Outcome::NoEcrData:
        return QCoreApplication::translate("R7EcrData", "Brak danych opisujących urządzenie. Kod: 2");
    }
    return QString();
}

qint32 R7EcrData::signedType() const
{
    bool ok = false;
    const qint32 value = mapId.toInt(&ok, 10);
    return ok ? value : 0;
}

quint32 R7EcrData::unsignedType() const
{
    bool ok = false;
    // Differs from signedType() above 2147483647: "3000000000" gives 3000000000 here and 0 there.
    const quint32 value = mapId.toUInt(&ok, 10);
    return ok ? value : 0;
}
