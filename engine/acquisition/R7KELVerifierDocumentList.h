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
// A device's journal is kept as archive indices and positions, 12 bytes a
// document, and each name is made only while its document is checked:
// millions of names held for the whole run would cost more than everything
// else the verifier keeps. Names the archive need not hold (a selection) are
// kept as text.
//
// Const use from several threads at once is safe with a handle per thread.
class R7KELVerifierDocumentList
{
public:
    // The archive's entry `index`, whose upper-cased name has that position.
    void addEntry(int index, const R7KELVerifierStageBIN::Position &position);
    // An upper-cased name, read by name.
    void addName(const QString &name);
    // Document `i` of another list, in its place at the end of this one.
    void append(const R7KELVerifierDocumentList &other, std::size_t i);
    void append(const R7KELVerifierDocumentList &other);
    void sort(const R7CacheArchive &archive);

    std::size_t size() const { return m_refs.size(); }
    bool empty() const { return m_refs.empty(); }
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

    std::vector<Ref> m_refs;
    QStringList m_names;
};
