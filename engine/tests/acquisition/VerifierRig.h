#pragma once

// Shared set-up of the data verifier tests: a testkit device written as a
// device folder, a verifier configured for it with the TEST ONLY maker key
// and root, and the outcome of one run collected from its signals.
#include "R7KELDataVerifier.h"
#include "R7KELDiskCacheItem.h"

#include "DeviceBuilder.h"
#include "crypto.h"

#include <PublicKey.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7StaticRSAKey.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <memory>

namespace verifiertest {

inline R7StaticRSAKey makerKey(testkit::TestKey key = testkit::TestKey::Maker0)
{
    return R7StaticRSAKey(QByteArray::fromHex(testkit::modulusHex(key).toLatin1()),
                          QByteArray::fromHex(testkit::exponentHex(key).toLatin1()));
}

// The key the main window picks: Maker1 for the brand-1 types of the builder.
inline R7StaticRSAKey makerKeyFor(const testkit::DeviceBuilder &device)
{
    const int type = device.deviceType();
    return makerKey(type == 3 || type == 8 ? testkit::TestKey::Maker1 : testkit::TestKey::Maker0);
}

struct Outcome
{
    int readyCount = 0;
    bool ok = false;
    QString message;
    bool hasList = false;
    QStringList errors;
    QStringList progress;
};

struct Options
{
    int threads = 1;
    QList<QByteArray> roots { testkit::makerRootCertificate() };
    QVector<QPair<QString, QString>> selection;
    // Called on every progress text; may abort.
    std::function<void(R7KELDataVerifier &, const QString &)> onProgress;
};

inline R7KELDiskCacheItem itemFor(const testkit::DeviceBuilder &device, const QString &folder)
{
    R7KELDiskCacheItem item;
    item.path = folder;
    item.uniq = device.uniq();
    item.type = device.deviceType();
    return item;
}

inline void configure(R7KELDataVerifier &verifier, const testkit::DeviceBuilder &device, const QString &folder,
                      const Options &options)
{
    verifier.setItem(itemFor(device, folder));
    verifier.setCatalog(R7DeviceDescriptionCatalog());
    verifier.setStaticKey(makerKeyFor(device));
    verifier.setTrustedRoots(options.roots);
    verifier.setFiles(options.selection);
    verifier.setThreadCount(options.threads);
}

// Runs the verifier on the calling thread (onStartup runs at once there).
inline Outcome runOn(const testkit::DeviceBuilder &device, const QString &folder, const Options &options = {})
{
    Outcome outcome;
    R7KELDataVerifier verifier;
    configure(verifier, device, folder, options);
    QObject::connect(&verifier, &R7KELDataVerifier::progress, [&](const QString &text) {
        outcome.progress << text;
        if (options.onProgress)
            options.onProgress(verifier, text);
    });
    QObject::connect(&verifier, &R7KELDataVerifier::ready, [&](bool ok, const QString &message, const QStringList &list) {
        ++outcome.readyCount;
        outcome.ok = ok;
        outcome.message = message;
        outcome.hasList = !list.isEmpty();
        outcome.errors = list;
    });
    verifier.onStartup();
    return outcome;
}

// What PublicKey says of a signature that does not verify.
inline QString makerFailure(const QByteArray &signature = QByteArray(64, '\x01'))
{
    const R7StaticRSAKey maker = makerKey();
    PublicKey key(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
    key.verifySHASign(QCryptographicHash::hash("x", QCryptographicHash::Sha1), signature);
    return key.cryptoToString();
}

inline QString certificateFailure(const QByteArray &certificate, const QByteArray &signature = QByteArray(256, '\x01'))
{
    PublicKey key(certificate);
    key.verifySHA256Sign(QCryptographicHash::hash("x", QCryptographicHash::Sha256), signature);
    return key.cryptoToString();
}

// What PublicKey says of bytes that are no certificate.
inline QString certificateParseFailure(const QByteArray &bytes)
{
    return PublicKey(bytes).cryptoToString();
}

// The payload of a document's first record with the code, walked by hand
// (6-byte headers: an unused field, the code, the length with the header).
inline QByteArray recordPayload(const QByteArray &document, quint16 code)
{
    int offset = 0;
    while (offset + 6 <= document.size()) {
        const quint16 recordCode = qFromBigEndian<quint16>(document.constData() + offset + 2);
        const int length = qFromBigEndian<quint16>(document.constData() + offset + 4);
        if (length < 6)
            break;
        if (recordCode == code)
            return document.mid(offset + 6, length - 6);
        offset += length;
    }
    return {};
}

} // namespace verifiertest
