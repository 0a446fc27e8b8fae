#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QString>

// Turns a short text into a printable token (AES-128-CBC) that decrypts again
// on the same computer, and nowhere else without effort.
//
// This is obfuscation bound to the host name, not protection: the key is
// derived from the host name alone, so anyone who knows it can decrypt, and a
// token carries no integrity check. Never use it for passwords or other secrets.
//
// Token: base64 of IV (16 bytes) | padded length (4 bytes, big-endian) | ciphertext.
class R7UTILS_EXPORT QAes
{
public:
    QAes();

    QString encryptMessage(const QString &text) const;
    // An empty text for a token that is short, misaligned or whose length
    // field disagrees with its ciphertext.
    QString decryptMessage(const QString &token) const;

private:
    QByteArray m_key;
};
