#pragma once

#include "r7utils_export.h"

#include <QByteArray>

// One of the device maker's built-in RSA public keys, with which the journal
// data of a device is checked: index 0 for the maker's own models (brand 0),
// 1 for the branded edition (brand 1). The values come from the key set the
// program was built with (R7BuiltInKeys) and are referenced in place.
// Callers make a PublicKey from the lower-case hex of n() and e().
class R7UTILS_EXPORT R7StaticRSAKey
{
public:
    R7StaticRSAKey();
    // 0 or 1 selects a built-in key; any other index gives an empty key.
    explicit R7StaticRSAKey(int index);
    // A key given directly, for configured keys and tests.
    R7StaticRSAKey(const QByteArray &n, const QByteArray &e);

    R7StaticRSAKey(const R7StaticRSAKey &) = default;
    R7StaticRSAKey(R7StaticRSAKey &&) noexcept = default;
    R7StaticRSAKey &operator=(const R7StaticRSAKey &) = default;
    R7StaticRSAKey &operator=(R7StaticRSAKey &&) noexcept = default;
    ~R7StaticRSAKey() = default;

    // Big-endian modulus and public exponent.
    const QByteArray &n() const { return m_n; }
    const QByteArray &e() const { return m_e; }

private:
    QByteArray m_n;
    QByteArray m_e;
};
