/*
 * Holds an RSA public key's two numbers, taken from the built-in table without copying the bytes
 * or from arrays given by the caller.
 */
#include "R7StaticRSAKey.h"

#include "R7KeySetData.h"

R7StaticRSAKey::R7StaticRSAKey() = default;

R7StaticRSAKey::R7StaticRSAKey(int index)
{
    if (index != 0 && index != 1)
        return;
    const R7KeySetData::RawKey &key = R7KeySetData::makerKeys[index];
    m_n = QByteArray::fromRawData(key.n, key.nSize);
    m_e = QByteArray::fromRawData(key.e, key.eSize);
}

R7StaticRSAKey::R7StaticRSAKey(const QByteArray &n, const QByteArray &e)
    : m_n(n)
    , m_e(e)
{
}
