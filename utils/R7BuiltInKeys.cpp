/*
 * Hands out the compiled-in key data, converting the root certificates from PEM to DER on each
 * call.
 */
#include "R7BuiltInKeys.h"

#include "R7KeySetData.h"

namespace {

QByteArray pemToDer(const QByteArray &pem)
{
    QByteArray body;
    // Drops the BEGIN and END lines and joins the rest, so the input must hold a single PEM block.
    for (const QByteArray &line : pem.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (!trimmed.startsWith("-----"))
            body += trimmed;
    }
    return QByteArray::fromBase64(body);
}

} // namespace

bool R7BuiltInKeys::isDemoKeySet()
{
    return R7KeySetData::demo;
}

QString R7BuiltInKeys::keySetMarker()
{
    return R7KeySetData::demo ? QStringLiteral("[TEST ONLY DEMO KEYS]") : QString();
}

QList<QByteArray> R7BuiltInKeys::makerRootCertificates()
{
    QList<QByteArray> roots;
    // The array ends with a null pointer, which stops the loop.
    for (const char *const *pem = R7KeySetData::makerRootsPem; *pem; ++pem)
        roots.append(pemToDer(QByteArray(*pem)));
    return roots;
}

QByteArray R7BuiltInKeys::catalogueKeyPem()
{
    return QByteArray(R7KeySetData::catalogueKeyPem);
}
