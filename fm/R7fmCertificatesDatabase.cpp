#include "R7fmCertificatesDatabase.h"

#include "R7Log.h"

namespace {

constexpr int headerSize = 5;

quint32 lengthAt(const QByteArray &file, int pos, bool bigEndian)
{
    const auto *p = reinterpret_cast<const quint8 *>(file.constData()) + pos + 1;
    if (bigEndian)
        return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    return quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | quint32(p[0]);
}

// Erased flash (type 0xFF, length 0 or 0xFFFFFFFF) holds only its 5 header bytes.
bool isEmptySlot(quint8 type, quint32 length)
{
    return type == 0xFF || length == 0 || length == 0xFFFFFFFFu;
}

// The file is little-endian unless a real entry's length cannot be one. Empty
// slots are stepped over here exactly as when reading, so erased space after
// little-endian entries does not flip the whole file to big-endian.
bool isBigEndian(const QByteArray &file)
{
    const qint64 size = file.size();
    qint64 pos = 0;
    qint64 sum = 0;
    while (size - pos >= headerSize) {
        const quint8 type = static_cast<quint8>(file.at(int(pos)));
        const quint32 length = lengthAt(file, int(pos), false);
        if (isEmptySlot(type, length)) {
            pos += headerSize;
            sum += headerSize;
            continue;
        }
        if (length > size || length > 0xFFFF || sum > size) {
            R7LOG(10) << "BigEndian CERT file detected";
            return true;
        }
        pos += headerSize + (length > headerSize ? length - headerSize : 0);
        sum += length;
    }
    return false;
}

} // namespace

void R7fmCertificatesDatabase::parseCertificates(const QByteArray &file)
{
    const bool bigEndian = isBigEndian(file);
    const qint64 size = file.size();
    qint64 offset = 0;
    // 1 to 4 stray bytes at the end are an empty slot: nothing to add.
    while (size - offset >= headerSize) {
        const quint8 type = static_cast<quint8>(file.at(int(offset)));
        const quint32 length = lengthAt(file, int(offset), bigEndian);
        if (!isEmptySlot(type, length)) {
            // Checked before anything is copied: a damaged length never makes us
            // read or reserve more than the file holds.
            if (length < headerSize || qint64(length) - headerSize > size - offset - headerSize) {
                R7LOG(-10) << "Damaged CERT.DAT entry at offset 0x" << QString::number(offset, 16) << " length "
                           << length << ": certificates from here on are ignored";
                return;
            }
            const int dataLength = int(length - headerSize);
            m_certificates.insert(quint32(offset),
                qMakePair(static_cast<certTypes>(type), file.mid(int(offset) + headerSize, dataLength)));
            R7LOG(10) << "Found certificate at: " << QString::number(offset, 16) << " of type " << int(type)
                      << " size 0x" << QString::number(dataLength, 16);
            offset += dataLength;
        }
        offset += headerSize;
    }
}

QByteArray R7fmCertificatesDatabase::getCertAtOffset(quint32 offset) const
{
    const auto it = m_certificates.constFind(offset);
    if (it == m_certificates.cend()) {
        R7LOG(-10) << "Could not find a certificate at offset 0x" << QString::number(offset, 16);
        return QByteArray();
    }
    return it->second;
}

R7fmCertificatesDatabase::certTypes R7fmCertificatesDatabase::getCertTypeAtOffset(quint32 offset) const
{
    const auto it = m_certificates.constFind(offset);
    if (it == m_certificates.cend()) {
        R7LOG(-10) << "Could not find a certificate at offset 0x" << QString::number(offset, 16);
        return certEmpty;
    }
    return it->first;
}

int R7fmCertificatesDatabase::count() const
{
    return m_certificates.size();
}

const R7fmCertificatesDatabase::CertMap &R7fmCertificatesDatabase::getCertificates() const
{
    return m_certificates;
}
