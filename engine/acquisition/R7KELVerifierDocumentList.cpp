#include "R7KELVerifierDocumentList.h"

#include "R7CacheArchive.h"

#include <algorithm>

void R7KELVerifierDocumentList::addEntry(int index, const R7KELVerifierStageBIN::Position &position)
{
    m_refs.push_back({ position.first, position.second, index });
}

void R7KELVerifierDocumentList::addName(const QString &name)
{
    const R7KELVerifierStageBIN::Position position = R7KELVerifierStageBIN::filePosition(name);
    m_names.append(name);
    m_refs.push_back({ position.first, position.second, -qint32(m_names.size()) });
}

void R7KELVerifierDocumentList::append(const R7KELVerifierDocumentList &other, std::size_t i)
{
    Ref ref = other.m_refs[i];
    if (ref.index < 0) {
        m_names.append(other.m_names.at(-ref.index - 1));
        ref.index = -qint32(m_names.size());
    }
    m_refs.push_back(ref);
}

void R7KELVerifierDocumentList::append(const R7KELVerifierDocumentList &other)
{
    m_refs.reserve(m_refs.size() + other.size());
    for (std::size_t i = 0; i < other.size(); ++i)
        append(other, i);
}

QString R7KELVerifierDocumentList::nameOf(const R7CacheArchive &archive, const Ref &ref) const
{
    return ref.index >= 0 ? archive.entry(ref.index).name.toUpper() : m_names.at(-ref.index - 1);
}

QString R7KELVerifierDocumentList::name(const R7CacheArchive &archive, std::size_t i) const
{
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
    if (a.index == b.index)
        return false;
    return nameOf(archive, a).toUtf8() < nameOf(archive, b).toUtf8();
}

void R7KELVerifierDocumentList::sort(const R7CacheArchive &archive)
{
    const auto less = [&](const Ref &a, const Ref &b) { return before(archive, a, b); };
    // Journals are written in order: most lists are sorted already.
    if (!std::is_sorted(m_refs.begin(), m_refs.end(), less))
        std::sort(m_refs.begin(), m_refs.end(), less);
}

std::optional<QByteArray> R7KELVerifierDocumentList::read(const R7CacheArchive &archive, std::size_t i,
                                                          const QString &name) const
{
    const Ref &ref = m_refs[i];
    return ref.index >= 0 ? archive.read(ref.index, R7CacheArchive::kMaxEntryBytes)
                          : archive.read(name, R7CacheArchive::kMaxEntryBytes);
}
