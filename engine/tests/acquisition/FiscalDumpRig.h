#pragma once

// Shared set-up of the fiscal dump handler tests: a handler built from a
// testkit device the way the rebuild from the cache builds it, the TEST ONLY
// maker key, and the texts mbed TLS gives for a signature that fails.
#include "R7KELFiscalDumpHandler.h"

#include "DeviceBuilder.h"
#include "crypto.h"

#include <PublicKey.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7StaticRSAKey.h>

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QtEndian>

#include <memory>
#include <set>

namespace fiscaldumptest {

// Maker0 of testkit, as the handler takes a maker key.
inline R7StaticRSAKey testMakerKey(testkit::TestKey key = testkit::TestKey::Maker0)
{
    return R7StaticRSAKey(QByteArray::fromHex(testkit::modulusHex(key).toLatin1()),
                          QByteArray::fromHex(testkit::exponentHex(key).toLatin1()));
}

// The volume of a cache entry "<v>/EJ0/…"; -1 for any other name.
inline int volumeOf(const QString &entry)
{
    bool ok = false;
    const int volume = entry.section(QLatin1Char('/'), 0, 0).toInt(&ok);
    return ok ? volume : -1;
}

// Pushes every entry of the device in archive order, as the rebuild does.
inline void pushAll(R7KELFiscalDumpHandler &handler, const QVector<testkit::BuiltFile> &files)
{
    std::set<int> volumes;
    for (const testkit::BuiltFile &file : files) {
        const int volume = volumeOf(file.name);
        if (volume < 0)
            continue;
        if (file.name.endsWith(QLatin1String("/EJ0/KEY.DER")))
            handler.pushKeyFile(file.bytes, unsigned(volume), true);
        else if (file.name.endsWith(QLatin1String("/EJ0/KEY.SIG")))
            handler.pushKeyFile(file.bytes, unsigned(volume), false);
        else if (file.name.endsWith(QLatin1String("/EJ0/MEDIUM.DAT")) || file.name.endsWith(QLatin1String("/EJ0/TRAVEK.DAT")))
            handler.pushMediumFile(file.bytes);
        else if (file.name.contains(QLatin1String("/EJ0/DOC/")) && file.name.endsWith(QLatin1String(".BIN"))) {
            handler.pushPMFile(file.bytes, volume, file.time, file.name);
            volumes.insert(volume);
        }
    }
    handler.setVolumes(volumes);
}

// A handler built from a device by the builder's contract, sorted, not yet verified.
inline std::unique_ptr<R7KELFiscalDumpHandler> build(const testkit::DeviceBuilder &device,
                                                     R7DeviceDescriptionCatalog *catalog)
{
    auto handler = std::make_unique<R7KELFiscalDumpHandler>(catalog);
    handler->setUniq(device.uniq());
    handler->setDevice(catalog->value(R7DeviceDescriptionCatalog::ONLINE_DEVICE_BASE + quint64(device.deviceType())));
    handler->setMakerKey(testMakerKey());
    pushAll(*handler, device.files());
    handler->sortIndex();
    return handler;
}

// The n-th (0-based) document of volume 1 with that type and cancel mark.
inline testkit::BuiltDocument nthDocument(const testkit::DeviceBuilder &device, int type, bool cancelled, int n)
{
    for (const testkit::BuiltDocument &d : device.documents()) {
        if (d.volume == 1 && d.type == type && d.cancelled == cancelled && n-- == 0)
            return d;
    }
    return {};
}

// One journal record written by hand: the 6-byte header (an unused field, the
// code, the length with the header) and the payload.
inline QByteArray journalRecord(quint16 code, const QByteArray &payload)
{
    QByteArray r(6, '\0');
    qToBigEndian(code, r.data() + 2);
    qToBigEndian(quint16(6 + payload.size()), r.data() + 4);
    return r + payload;
}

inline QByteArray u32be(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// What PublicKey reports for a signature that does not verify: with the maker's
// hex key (512-bit) or with a certificate key (2048-bit).
inline QString makerFailureText()
{
    const R7StaticRSAKey maker = testMakerKey();
    PublicKey key(QString::fromLatin1(maker.n().toHex()), QString::fromLatin1(maker.e().toHex()));
    key.verifySHASign(QCryptographicHash::hash("x", QCryptographicHash::Sha1), QByteArray(64, '\x01'));
    return key.cryptoToString();
}

inline QString certificateFailureText(const QByteArray &signature)
{
    PublicKey key(testkit::DeviceBuilder::deviceACertificate());
    key.verifySHA256Sign(QCryptographicHash::hash("x", QCryptographicHash::Sha256), signature);
    return key.cryptoToString();
}

} // namespace fiscaldumptest
