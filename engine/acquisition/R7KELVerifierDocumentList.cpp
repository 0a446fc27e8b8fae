/*
 * Builds, orders and reads the list of documents a verification pass walks. The list is filled
 * either in one go by takeEntries(), which sorts where needed, or piecemeal by addName() and
 * append(), after which the caller must call sort() itself. Stored indices mean something only in
 * the archive they came from, so later calls must be given that same archive.
 */
#include "R7KELVerifierDocumentList.h"

#include "R7CacheArchive.h"

#include <algorithm>

void R7KELVerifierDocumentList::takeEntries(std::vector<qint32> indices, bool inOrder, const R7CacheArchive &archive)
{
    m_inOrder.clear();
    m_refs.clear();
    m_names.clear();
    if (inOrder) {
        m_inOrder = std::move(indices);
        return;
    }
    m_refs.reserve(indices.size());
    for (const qint32 index : indices) {
        const R7KELVerifierStageBIN::Position position
            = R7KELVerifierStageBIN::filePosition(archive.entry(index).name.toUpper());
        m_refs.push_back({ position.first, position.second, index });
    }
    // Gives the index block back before the sort; clear() would keep its capacity allocated.
    indices = std::vector<qint32>();
    sort(archive);
}

void R7KELVerifierDocumentList::addName(const QString &name)
{
    Q_ASSERT(m_inOrder.empty());
    const R7KELVerifierStageBIN::Position position = R7KELVerifierStageBIN::filePosition(name);
    m_names.append(name);
    // Counted after the append, so the first name gets -1 and is found at m_names[0]; 0 stays an
    // archive entry.
    m_refs.push_back({ position.first, position.second, -qint32(m_names.size()) });
}

void R7KELVerifierDocumentList::append(const R7KELVerifierDocumentList &other, std::size_t i, const QString &name)
{
    Q_ASSERT(m_inOrder.empty());
    const R7KELVerifierStageBIN::Position position = R7KELVerifierStageBIN::filePosition(name);
    Ref ref { position.first, position.second, other.indexAt(i) };
    if (ref.index < 0) {
        // A negative index has meaning only in its own list, so the text is copied and numbered
        // anew: -3 there may become -1 here.
        m_names.append(other.m_names.at(-ref.index - 1));
        ref.index = -qint32(m_names.size());
    }
    m_refs.push_back(ref);
}

QString R7KELVerifierDocumentList::nameOf(const R7CacheArchive &archive, const Ref &ref) const
{
    return ref.index >= 0 ? archive.entry(ref.index).name.toUpper() : m_names.at(-ref.index - 1);
}

QString R7KELVerifierDocumentList::name(const R7CacheArchive &archive, std::size_t i) const
{
    if (!m_inOrder.empty())
        return archive.entry(m_inOrder[i]).name.toUpper();
    return nameOf(archive, m_refs[i]);
}

// Names are made only for documents of the same position, which a journal
// does not hold: the sort costs no text.
bool R7KELVerifierDocumentList::before(const R7CacheArchive &archive, const Ref &a, const Ref &b) const
{
    if (a.volume != b.volume)
        return a.volume < b.volume;
    if (a.number != b.number)
        return a.number < b.number;
    // Equal indices are the same document: a strict order must answer false, and no name need be
    // made.
    if (a.index == b.index)
        return false;
    // UTF-8 bytes sort by code point, whereas QString's UTF-16 order would put surrogate pairs
    // before U+E000.
    return nameOf(archive, a).toUtf8() < nameOf(archive, b).toUtf8();
}

void R7KELVerifierDocumentList::sort(const R7CacheArchive &archive)
{
    const auto less = [&](const Ref &a, const Ref &b) { return before(archive, a, b); };
    if (!std::is_sorted(m_refs.begin(), m_refs.end(), less))
        std::sort(m_refs.begin(), m_refs.end(), less);
}

std::optional<QByteArray> R7KELVerifierDocumentList::read(const R7CacheArchive &archive, std::size_t i,
                                                          const QString &name) const
{
    const qint32 index = indexAt(i);
    return index >= 0 ? archive.read(index, R7CacheArchive::kMaxEntryBytes)
                      : archive.read(name, R7CacheArchive::kMaxEntryBytes);
}
