#pragma once

#include "R7KELFiscalDumpHandler.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <memory>
#include <vector>

// The chain records of a fiscal dump handler, one per document pushed. A
// device holds millions of documents and the handler keeps every record until
// it is dropped, so each record is written once into large blocks: its
// numbers, then its hashes and signatures, then its path, one after the other.
// A document costs no allocation of its own, and only the bytes verify() reads
// are kept. The order (push order, or file-number order once sorted) is an
// index of 8 bytes per record.
//
// Internal to the handler. A value (the handler shares it between copies and
// copies it before a change); one thread at a time.
class R7KELFiscalDumpChain
{
public:
    enum Field
    {
        ThisSha1,
        Sig512,
        ThisSha,
        PrevSha,
        Sig2048,
        Sha4Sig,
        FieldCount
    };

    // As kept in a block, followed by the fields' bytes in Field order and the
    // path (Latin-1 when every character fits, else UTF-16).
    struct Record
    {
        qint32 volume;
        qint32 thisNo;
        qint32 fiscalNo;
        qint32 nonFiscalNo;
        qint32 prevNo;
        qint32 type;
        quint16 length[FieldCount];
        quint32 pathLength; // characters
        bool cancelled;
        bool pathLatin1;
    };

    R7KELFiscalDumpChain() = default;
    R7KELFiscalDumpChain(const R7KELFiscalDumpChain &other);
    R7KELFiscalDumpChain &operator=(const R7KELFiscalDumpChain &) = delete;
    ~R7KELFiscalDumpChain();

    // A record to append: the numbers of ChainInfo, and its fields' bytes
    // where they already lie (in the document, or in the caller's digests),
    // not copied. A field left unset is empty.
    struct Draft
    {
        qint32 volume = 0;
        qint32 thisNo = 0;
        qint32 fiscalNo = -1;
        qint32 nonFiscalNo = -1;
        qint32 prevNo = -1;
        qint32 type = -1;
        bool cancelled = false;
        const QString *path = nullptr;
        const char *data[FieldCount] = {};
        int size[FieldCount] = {};

        void set(Field field, const char *bytes, int count)
        {
            data[field] = bytes;
            size[field] = count;
        }
        void set(Field field, const QByteArray &bytes) { set(field, bytes.constData(), bytes.size()); }
    };

    // Keeps the 't' signature only when keepSig2048: verify() never reads it
    // for the documents outside the hash-linked chains that stage 4 skips.
    void append(const Draft &draft, bool keepSig2048);

    int size() const { return int(m_index.size()); }
    bool empty() const { return m_index.empty(); }
    const Record &at(int i) const;
    bool sortedByNumber() const;
    // Stable: equal file numbers keep their order.
    void sortByNumber();

    static int size(const Record &record, Field field) { return record.length[field]; }
    static const char *data(const Record &record, Field field);
    // The field's bytes without a copy; valid while this store lives.
    static QByteArray view(const Record &record, Field field);
    static bool equal(const Record &a, Field fa, const Record &b, Field fb);
    static QString path(const Record &record);
    // The record as the handler's public value (its bytes copied).
    static R7KELFiscalDumpHandler::ChainInfo info(const Record &record);
    static R7KELFiscalDumpHandler::ChainInfo info(const Draft &draft);

private:
    // Memory of its own mapping, so that it can ask for huge pages (see the
    // source); given back on destruction.
    class Block
    {
    public:
        explicit Block(std::size_t capacity);
        Block(Block &&other) noexcept;
        Block &operator=(Block &&) = delete;
        Block(const Block &) = delete;
        ~Block();

        char *bytes() const { return m_bytes; }
        std::size_t capacity() const { return m_capacity; }
        std::size_t used = 0;

    private:
        char *m_start = nullptr; // the whole mapping
        std::size_t m_mapped = 0;
        char *m_bytes = nullptr; // its aligned part
        std::size_t m_capacity = 0;
    };

    // Room for a record, never split between blocks; offset: block index in
    // the high half, position in the block in the low half.
    char *reserve(std::size_t bytes, quint64 *offset);

    std::vector<quint64> m_index;
    std::vector<Block> m_blocks;
};
