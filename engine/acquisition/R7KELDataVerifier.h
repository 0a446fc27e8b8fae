#pragma once

#include "r7kengine_export.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class R7DeviceDescriptionCatalog;
class R7KELDiskCacheItem;
class R7StaticRSAKey;

// Checks every signature and link held in a device's cache archive: the JWS
// signatures of the fiscal-memory files, the maker's signatures of the medium
// descriptions, key files and documents, the documents' 't' signatures and
// their 'm' chain. A worker: configured on the owner's thread, moved to a
// thread of its own, started by onStartup() and ended by exactly one ready().
//
// The documents are checked on setThreadCount() threads. Every decision that
// depends on earlier documents (the number order, the key map, the key
// choice, the chain) and every text is taken on the verifier's thread in
// document order, so the result is the same with one thread or many.
//
// ready()'s list holds the errors found; it is empty when the check passed or
// could not run (the message says why).
// abortWork() may be called from any thread.
class R7KENGINE_EXPORT R7KELDataVerifier : public QObject
{
    Q_OBJECT
public:
    explicit R7KELDataVerifier(QObject *parent = nullptr);
    ~R7KELDataVerifier() override;

    void setItem(const R7KELDiskCacheItem &item);
    void setCatalog(const R7DeviceDescriptionCatalog &catalog);
    // (date text, entry name); empty: every document.
    void setFiles(const QVector<QPair<QString, QString>> &files);
    void setStaticKey(const R7StaticRSAKey &key);
    // DER or PEM; the built-in maker roots by default.
    void setTrustedRoots(const QList<QByteArray> &roots);
    // Threads for the documents; 1 checks them on the verifier's own thread.
    void setThreadCount(int threads);

public slots:
    void onStartup();
    void abortWork();

signals:
    void ready(bool ok, QString message, QStringList errors);
    void progress(QString text);
    void enableAbort(bool enable);

private:
    struct Private;
    std::unique_ptr<Private> d;
    std::atomic<bool> m_aborted { false };
};
