/*
 * Holds the ordering, text, filter and file-name rules of the device list as free functions
 * without state. deviceLessThan picks a key by column and leaves missing keys to keyLessThan. The
 * filter takes the address text as an argument, so the caller supplies what deviceAddressText
 * produced.
 */
#include "DeviceList.h"

#include "R7KELDiskCacheItem.h"

namespace {

// A missing key goes last in both orders; two missing keys fall back to the
// unique numbers in the chosen order.
template<typename Key, typename Present>
bool keyLessThan(const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b, const Key &ka, const Key &kb,
                 Present present, Qt::SortOrder order)
{
    const bool pa = present(ka);
    const bool pb = present(kb);
    // Descending order swaps the operands instead of negating the result, so equal keys give false
    // both ways, as a sort requires.
    if (pa && pb)
        return order == Qt::AscendingOrder ? ka < kb : kb < ka;
    // The order is ignored here on purpose: the item that has a key comes first either way.
    // Reversing an ascending result would put the missing ones on top.
    if (pa != pb)
        return pa;
    return order == Qt::AscendingOrder ? a.uniq < b.uniq : b.uniq < a.uniq;
}

} // namespace

bool deviceLessThan(const R7KELDiskCacheItem &a, const R7KELDiskCacheItem &b, int column, Qt::SortOrder order)
{
    const auto nonEmpty = [](const QString &s) { return !s.isEmpty(); };
    switch (column) {
    case 3:
        return keyLessThan(a, b, a.name, b.name, nonEmpty, order);
    case 4:
        // Addresses compare as text, character by character, and the port takes no part.
        return keyLessThan(a, b, a.ip, b.ip, nonEmpty, order);
    case 5:
        return keyLessThan(a, b, a.lastrd, b.lastrd, [](const QDateTime &t) { return t.isValid(); }, order);
    default:
        return order == Qt::AscendingOrder ? a.uniq < b.uniq : b.uniq < a.uniq;
    }
}

QString deviceAddressText(const R7KELDiskCacheItem &item)
{
    if (item.ip.isEmpty())
        return QString();
    QString text = QStringLiteral("%1:%2\n").arg(item.ip).arg(item.port);
    switch (item.proto) {
    case 0:
        text += QStringLiteral("UDP");
        break;
    case 1:
        text += QStringLiteral("Kasowy");
        break;
    case 2:
        text += QStringLiteral("Drukarkowy");
        break;
    // An unknown protocol adds no word, so the text then ends with the line break.
    default:
        break;
    }
    return text;
}

bool deviceMatchesFilter(const R7KELDiskCacheItem &item, const QString &addressText, const QString &filter)
{
    const QString text = filter.trimmed();
    if (text.isEmpty())
        return true;
    return item.name.contains(text, Qt::CaseInsensitive) || item.uniq.contains(text, Qt::CaseInsensitive)
           || addressText.contains(text, Qt::CaseInsensitive);
}

QString proposedExportFileName(const QString &uniq)
{
    QString name;
    name.reserve(uniq.size() + 4);
    for (const QChar c : uniq) {
        const ushort u = c.unicode();
        // The test is limited to ASCII ranges, so accented letters are replaced too.
        const bool safe = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
                          || u == '.' || u == '-';
        name += safe ? c : QLatin1Char('_');
    }
    // Dots are stripped after the replacement: "../x" first becomes ".._x" and then "_x.zip".
    int dots = 0;
    while (dots < name.size() && name.at(dots) == QLatin1Char('.'))
        ++dots;
    return name.mid(dots) + QStringLiteral(".zip");
}

QString exportFileWithSuffix(const QString &chosen)
{
    if (chosen.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return chosen;
    return chosen + QStringLiteral(".zip");
}
