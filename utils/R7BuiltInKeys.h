#pragma once

#include "r7utils_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The keys and roots built into the program, generated at configure time from
// the key-set file R7_KEYSET_FILE. The program ships no key of the device
// maker: the default set holds the project's TEST ONLY demo keys, whose
// private halves are public, and a build with it says so.
class R7UTILS_EXPORT R7BuiltInKeys
{
public:
    R7BuiltInKeys() = delete;

    // True when the TEST ONLY demo key set is built in.
    static bool isDemoKeySet();
    // "[TEST ONLY DEMO KEYS]" with the demo set, otherwise empty.
    static QString keySetMarker();
    // The maker roots that JWS signing certificates must chain to, as DER.
    static QList<QByteArray> makerRootCertificates();
    // The catalogue-signing key: SubjectPublicKeyInfo PEM text.
    static QByteArray catalogueKeyPem();
};
