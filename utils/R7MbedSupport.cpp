/*
 * Small adapters between Qt byte arrays and mbed TLS: result codes become text, and a certificate
 * is recognised as PEM or DER and added to a chain the caller has initialised and frees.
 */
#include "R7MbedSupport.h"

#include <mbedtls/error.h>

namespace R7MbedSupport {

QString errorText(int code)
{
    char buffer[1024] = {};
    mbedtls_strerror(code, buffer, sizeof buffer);
    return QString::fromLatin1(buffer);
}

// Only the very first bytes count: a blank line before the marker makes the text go to the DER
// parser, which rejects it.
bool isPem(const QByteArray &bytes)
{
    return bytes.startsWith("-----BEGIN");
}

QByteArray withNul(const QByteArray &bytes)
{
    QByteArray out = bytes;
    out.append('\0');
    return out;
}

int parseCertificateInto(mbedtls_x509_crt *chain, const QByteArray &certificate)
{
    if (isPem(certificate)) {
        const QByteArray text = withNul(certificate);
        const int ret = mbedtls_x509_crt_parse(chain, reinterpret_cast<const unsigned char *>(text.constData()),
                                               size_t(text.size()));
        // A positive count means some PEM blocks of the text did not parse.
        return ret > 0 ? MBEDTLS_ERR_X509_INVALID_FORMAT : ret;
    }
    return mbedtls_x509_crt_parse_der(chain, reinterpret_cast<const unsigned char *>(certificate.constData()),
                                      size_t(certificate.size()));
}

} // namespace R7MbedSupport
