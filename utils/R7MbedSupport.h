#pragma once

// Internal to r7utils: small helpers around mbed TLS shared by the key,
// JWS and signed-JSON classes. Not installed, not exported.
#include <QByteArray>
#include <QString>

#include <mbedtls/x509_crt.h>

namespace R7MbedSupport {

// mbed TLS's own text for a result code (at most 1023 characters).
QString errorText(int code);

// Adds one certificate, DER or PEM text, to a chain. PEM is parsed only when
// the length counts a terminating NUL, so one is appended for PEM input.
int parseCertificateInto(mbedtls_x509_crt *chain, const QByteArray &certificate);

// True when the bytes look like PEM text rather than DER.
bool isPem(const QByteArray &bytes);

// The bytes with a terminating NUL counted in their length, as mbed TLS's PEM
// parsers want them.
QByteArray withNul(const QByteArray &bytes);

} // namespace R7MbedSupport
