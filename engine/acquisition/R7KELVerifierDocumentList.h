#pragma once

#include "R7KELVerifierStageBIN.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class R7CacheArchive;

// The documents of one pass of the data verifier, in checking order: by
// (volume, number), then by the upper-cased name's UTF-8 bytes.
//
// A device's journal is kept as archive indices, and each name is made only
// while its document is checked: millions of names held for the whole run
// would cost more than everything else the verifier keeps. Journals are
// written in order, so the archive's own order is nearly always the checking
// order: then a document costs the 4 bytes of its index. Otherwise its
// position is kept beside the index for the sort, 12 bytes. Names the archive
// need not hold (a selection) are kept as text.
//
// Const use from several threads at once is safe with a handle per thread.
class R7KELVerifierDocumentList
{
public:
    // The archive's documents: `indices` are their entry indices in archive
    // order, `inOrder` says the walk found their positions strictly rising
    // (so the archive's order is the checking order and no sort is needed).
    void takeEntries(std::vector<qint32> indices, bool inOrder, const R7CacheArchive &archive);
    // An upper-cased name, read by name.
    void addName(const QString &name);
    // Document `i` of another list, whose name is `name`, at the end of this one.
    void append(const R7KELVerifierDocumentList &other, std::size_t i, const QString &name);
    void sort(const R7CacheArchive &archive);

    std::size_t size() const { return m_inOrder.empty() ? m_refs.size() : m_inOrder.size(); }
    bool empty() const { return size() == 0; }
    // The upper-cased name, as the stages take it.
    QString name(const R7CacheArchive &archive, std::size_t i) const;
    std::optional<QByteArray> read(const R7CacheArchive &archive, std::size_t i, const QString &name) const;

private:
    struct Ref
    {
        qint32 volume;
        qint32 number;
        qint32 index; // >= 0: an archive entry; < 0: m_names[-index - 1]
    };
    bool before(const R7CacheArchive &archive, const Ref &a, const Ref &b) const;
    QString nameOf(const R7CacheArchive &archive, const Ref &ref) const;
    qint32 indexAt(std::size_t i) const { return m_inOrder.empty() ? m_refs[i].index : m_inOrder[i]; }

    // Either list is used, never both: archive entries already in checking
    // order, or references with their positions.
    std::vector<qint32> m_inOrder;
    std::vector<Ref> m_refs;
    QStringList m_names;
};
