#pragma once

#include "r7fm_export.h"

#include <QByteArray>
#include <QMap>
#include <QPair>

// The certificates of a device's CERT.DAT, keyed by the file offset of each
// entry's type byte: the offsets that fiscalisation and key-replacement records
// carry. A value type; it takes no locks.
class R7FM_EXPORT R7fmCertificatesDatabase
{
public:
    // The type byte of an entry. The fixed underlying type keeps every byte value,
    // so a type this program does not know is still reported by its number.
    enum certTypes : quint8 {
        certDeviceTls = 0,
        certDeviceJson = 1,
        certSoftwareJson = 2,
        certMakerCa = 3,
        certRepositoryCa = 4,
        certCloudCa = 5,
        certRepositoryJson = 6,
        certCloudTls = 7,
        certCpdTls = 8,
        certEReceipt = 9,
        certEmpty = 255
    };

    using CertMap = QMap<quint32, QPair<certTypes, QByteArray>>;

    R7fmCertificatesDatabase() = default;
    R7fmCertificatesDatabase(const R7fmCertificatesDatabase &) = default;
    R7fmCertificatesDatabase(R7fmCertificatesDatabase &&) noexcept = default;
    R7fmCertificatesDatabase &operator=(const R7fmCertificatesDatabase &) = default;
    R7fmCertificatesDatabase &operator=(R7fmCertificatesDatabase &&) noexcept = default;
    ~R7fmCertificatesDatabase() = default;

    // Adds the certificates of a whole CERT.DAT. The map is not cleared first: a
    // second file adds to it, and an entry at an offset already held replaces it.
    // Damaged data gives the certificates that could be read and a log warning.
    void parseCertificates(const QByteArray &file);

    // The certificate (DER) whose entry starts exactly at `offset`; empty, with a
    // warning in the log, when there is none.
    QByteArray getCertAtOffset(quint32 offset) const;
    // Its type; certEmpty, with the same warning, when there is none.
    certTypes getCertTypeAtOffset(quint32 offset) const;

    int count() const;
    const CertMap &getCertificates() const;

private:
    CertMap m_certificates;
};
