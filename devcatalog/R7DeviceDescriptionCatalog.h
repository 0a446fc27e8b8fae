#pragma once

#include "r7devcatalog_export.h"

#include "PublicKey.h"
#include "R7DeviceDescription.h"

#include <QMap>
#include <QString>

class QJsonDocument;

// The catalogue of device models: a 64-bit identifier maps to a description,
// a key name to a public key. The default constructor fills in the built-in
// table of online models, stored under ONLINE_DEVICE_BASE + device type;
// models loaded from a JSON catalogue are stored under the bare device type.
//
// Building one makes 19 descriptions: code that runs per document builds one
// catalogue per run and reuses it.
//
// The catalogue has no lock. device() and publicKey() insert an entry for an
// unknown identifier or name; contains(), value() and formatDeviceString()
// never change anything. A thread other than the owner's works on its own
// copy (copies share storage until changed, so they are cheap) or calls only
// contains() and value(), and nobody changes a catalogue another thread reads.
class R7DEVCATALOG_EXPORT R7DeviceDescriptionCatalog
{
public:
    static constexpr quint64 ONLINE_DEVICE_BASE = 0x100000000ULL;

    R7DeviceDescriptionCatalog();
    R7DeviceDescriptionCatalog(const R7DeviceDescriptionCatalog &other);
    R7DeviceDescriptionCatalog(R7DeviceDescriptionCatalog &&other) noexcept;
    R7DeviceDescriptionCatalog &operator=(const R7DeviceDescriptionCatalog &other);
    R7DeviceDescriptionCatalog &operator=(R7DeviceDescriptionCatalog &&other) noexcept;
    ~R7DeviceDescriptionCatalog();

    bool contains(quint64 id) const;
    // The stored description; an absent identifier first gets a default
    // (all zero, empty) description inserted under it.
    R7DeviceDescription &device(quint64 id);
    // The stored description, or a default one when absent; inserts nothing.
    R7DeviceDescription value(quint64 id) const;

    // "name (display name)" for a known device type, the name alone
    // otherwise, with spaces made no-break spaces. The base is added here:
    // deviceType is the bare type.
    QString formatDeviceString(QString name, quint64 deviceType) const;

    // The stored key; an absent name first gets an empty key inserted.
    const PublicKey &publicKey(QString name);

    // Adds the keys ("publickeys") and journal formats ("ejournals") of a
    // catalogue document. False, with nothing changed, when the document is
    // missing or empty or lacks either array; bad elements are skipped.
    bool loadFromJson(QJsonDocument *doc);
    // Loads a signed, gzip-compressed catalogue file with the built-in
    // catalogue key. On failure the error text says why; on success it is
    // left as it was.
    bool loadFromSignedJson(const QString &path, QString &error);

private:
    void populateOnlineDevices();

    QMap<quint64, R7DeviceDescription> m_devices;
    QMap<QString, PublicKey> m_keys;
};
