#include "R7KELDataVerifier.h"

#include "R7CacheArchive.h"
#include "R7KELArchiveTracker.h"
#include "R7KELDiskCacheItem.h"
#include "R7KELVerifierDocumentList.h"
#include "R7KELVerifierStageBIN.h"
#include "R7KELVerifierStageFMEM.h"
#include "R7KELVerifierStageKEY.h"
#include "R7KELVerifierStageMEDIUM.h"
#include "R7OrderedPipeline.h"

#include <R7BuiltInKeys.h>
#include <R7DeviceDescriptionCatalog.h>
#include <R7Log.h>
#include <R7StaticRSAKey.h>
#include <R7fm.h>
#include <R7fmCertificatesDatabase.h>
#include <R7fmRecordFiscalize.h>

#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

namespace {

// Upper-cased entry names in the order of their UTF-8 bytes (the order the
// stages walk), each kept with its text: no name is converted twice.
using NameMap = std::map<QByteArray, QString>;

// Upper-cased names of signature files, while they are few; `all` once they
// are not, for which every lookup goes to the archive.
struct SignatureNames
{
    static constexpr int kMaxKept = 4096;
    QSet<QString> names;
    bool all = false;

    void add(const QString &name)
    {
        if (all)
            return;
        names.insert(name);
        if (names.size() > kMaxKept)
            setAll();
    }
    void merge(const SignatureNames &other)
    {
        if (other.all)
            setAll();
        for (const QString &name : other.names)
            add(name);
    }
    bool mayHold(const QString &name) const { return all || names.contains(name); }

private:
    void setAll()
    {
        all = true;
        names.clear();
    }
};

// The first text of a stage, then at most one every 100 ms: at hundreds of
// thousands of documents a second the GUI could not drain one per file.
class ProgressThrottle
{
public:
    bool due()
    {
        if (m_clock.isValid() && m_clock.elapsed() < 100)
            return false;
        m_clock.start();
        return true;
    }

private:
    QElapsedTimer m_clock;
};

// Documents handed over at once, and batches in flight per worker: enough to
// keep every worker busy while the verifier's thread takes its decisions,
// bounded whatever the device's size.
constexpr std::size_t kBatch = 32;
constexpr std::size_t kBatchesPerWorker = 16;

void runOnThreads(int count, const std::function<void(int)> &work)
{
    std::vector<std::thread> threads;
    threads.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        threads.emplace_back(work, i);
    for (std::thread &thread : threads)
        thread.join();
}

// The entries each stage takes, found in one walk over the archive: an entry
// goes to the first stage whose pattern accepts its upper-cased name, and a
// name the archive holds more than once counts once (its last copy is the
// one read).
struct StageEntries
{
    NameMap fmem;
    NameMap medium;
    NameMap key;
    R7KELVerifierDocumentList documents;
    // The upper-cased names ending in ".SIG" (key signatures, and a few
    // documents' own), unless there are too many to keep: a document's
    // signature file is looked up in the archive only when it is among them.
    SignatureNames signatures;
    // An archive read in order (no name index): the entry of each name the
    // stages look up (the signature files and the entries of the first three
    // stages), the last copy of a name counting; and whether the walk proved
    // what the index would have told: the documents come in checking order,
    // so none has a second copy (copies share a position), and the signature
    // files are few enough to keep.
    QHash<QString, int> named;
    bool complete = true;
};

// Names the walk over an archive read in order keeps in StageEntries::named
// when the archive holds them, besides the stages' own entries.
bool keptByTheWalk(const QString &upperName)
{
    return upperName.endsWith(QLatin1String(".SIG"))
        || (upperName.startsWith(QLatin1String("FMEM/")) && upperName.endsWith(QLatin1String(".DAT")));
}

} // namespace

struct R7KELDataVerifier::Private
{
    explicit Private(R7KELDataVerifier *owner) : q(owner) {}

    R7KELDataVerifier *q;
    QString folder;
    QString uniq;
    R7StaticRSAKey makerKey;
    R7DeviceDescriptionCatalog catalog;
    QVector<QPair<QString, QString>> selection;
    QList<QByteArray> roots = R7BuiltInKeys::makerRootCertificates();
    int threads = std::max(1, QThread::idealThreadCount());

    // One run.
    QStringList errors;
    R7CacheArchive archive;
    // Handles for the worker threads, made once per run.
    std::vector<std::unique_ptr<R7CacheArchive>> handles;
    SignatureNames signatures;
    QHash<QString, int> named;

    bool abortRequested();
    int find(const R7CacheArchive &archive, const QString &name) const;
    std::optional<QByteArray> readEntry(const R7CacheArchive &archive, const QString &name) const;
    QByteArray readSignature(const R7CacheArchive &archive, const QString &name) const;
    QByteArray documentSignature(const R7CacheArchive &archive, const R7KELVerifierStageBIN &stage,
                                 const QString &name) const;
    bool workerHandles(int count);
    StageEntries classify(bool withDocuments);
    void logTaken(const R7KELVerifierStage &stage, std::size_t count);
    void showProgress(ProgressThrottle &throttle, const R7KELVerifierStage &stage, size_t left);
    void missing(const QString &name);
    void commit(const R7KELVerifierStage &stage, const QString &name, R7KELVerifierStage::VerifyResult result);
    bool callStage(const NameMap &names, R7KELVerifierStage &stage);
    bool documentPass(const R7KELVerifierDocumentList &documents, R7KELVerifierStageBIN &stage,
                      R7KELVerifierDocumentList *deferred);
    bool documentPassThreaded(const R7KELVerifierDocumentList &documents, R7KELVerifierStageBIN &stage,
                              R7KELVerifierDocumentList *deferred);
    void collectKeys(const R7KELVerifierStageKEY &keyStage, const R7fmCertificatesDatabase &store,
                     R7KELVerifierStageBIN &documents);
    R7KELVerifierDocumentList selectedDocuments(const R7KELVerifierStageBIN &stage);
    bool run();
};

R7KELDataVerifier::R7KELDataVerifier(QObject *parent) : QObject(parent), d(std::make_unique<Private>(this))
{
    registerAcquisitionMetaTypes();
}

R7KELDataVerifier::~R7KELDataVerifier() = default;

void R7KELDataVerifier::setItem(const R7KELDiskCacheItem &item)
{
    d->folder = item.path;
    d->uniq = item.uniq;
}

void R7KELDataVerifier::setCatalog(const R7DeviceDescriptionCatalog &catalog)
{
    d->catalog = catalog;
}

void R7KELDataVerifier::setFiles(const QVector<QPair<QString, QString>> &files)
{
    d->selection = files;
}

void R7KELDataVerifier::setStaticKey(const R7StaticRSAKey &key)
{
    d->makerKey = key;
}

void R7KELDataVerifier::setTrustedRoots(const QList<QByteArray> &roots)
{
    d->roots = roots;
}

void R7KELDataVerifier::setThreadCount(int threads)
{
    d->threads = std::max(1, threads);
}

void R7KELDataVerifier::abortWork()
{
    m_aborted.store(true);
}

void R7KELDataVerifier::onStartup()
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &R7KELDataVerifier::onStartup, Qt::QueuedConnection);
        return;
    }
    m_aborted.store(false);
    d->errors.clear();
    d->run();
    d->handles.clear();
    d->archive.close();
    d->errors.clear();
}

bool R7KELDataVerifier::Private::abortRequested()
{
    if (!q->m_aborted.load())
        return false;
    emit q->ready(false, QStringLiteral("Przerwano na żądanie użytkownika."), QStringList());
    return true;
}

// The last entry of a name: through the archive's index, or for an archive
// read in order among the names its walk kept (all that the stages look up).
int R7KELDataVerifier::Private::find(const R7CacheArchive &archive, const QString &name) const
{
    if (archive.indexesNames())
        return archive.indexOf(name);
    const QString upper = name.toUpper();
    const auto it = named.constFind(upper);
    if (it != named.cend())
        return *it;
    return keptByTheWalk(upper) ? -1 : archive.indexOf(name);
}

std::optional<QByteArray> R7KELDataVerifier::Private::readEntry(const R7CacheArchive &archive,
                                                                const QString &name) const
{
    const bool fiscalMemory = name.startsWith(QLatin1String("FMEM/"));
    return archive.read(find(archive, name), fiscalMemory ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                                                          : R7CacheArchive::kMaxEntryBytes);
}

QByteArray R7KELDataVerifier::Private::readSignature(const R7CacheArchive &archive, const QString &name) const
{
    const int index = find(archive, name);
    if (index < 0)
        return {};
    return archive.read(index).value_or(QByteArray());
}

// A lookup per document in a directory of millions of names costs a cache
// miss or two; documents without a signature file, nearly all, need none.
QByteArray R7KELDataVerifier::Private::documentSignature(const R7CacheArchive &archive,
                                                         const R7KELVerifierStageBIN &stage,
                                                         const QString &name) const
{
    const QString signatureName = stage.sigFileName(name);
    return signatures.mayHold(signatureName) ? readSignature(archive, signatureName) : QByteArray();
}

bool R7KELDataVerifier::Private::workerHandles(int count)
{
    while (int(handles.size()) < count) {
        std::unique_ptr<R7CacheArchive> handle = archive.reopen();
        if (!handle)
            return false;
        handles.push_back(std::move(handle));
    }
    return true;
}

// One walk over the directory, split among the workers: at millions of
// entries the names' texts and pattern tests are work worth sharing. A
// document's entry index goes into its own slot, so the workers need no
// lists of their own that would be merged (and held twice) afterwards.
//
// An archive read in order has no name index to tell a name's last copy:
// the walk keeps every copy (the stages' maps hold a name once, `named` its
// last entry) and says whether it found the documents in checking order,
// without which the caller reads the archive with its index and walks again.
StageEntries R7KELDataVerifier::Private::classify(bool withDocuments)
{
    const int count = archive.count();
    const bool indexed = archive.indexesNames();
    const int parts = threads > 1 && count >= 4096 && workerHandles(threads) ? threads : 1;
    std::vector<StageEntries> found(static_cast<size_t>(parts));
    std::vector<qint32> documentSlots(withDocuments ? size_t(count) : 0, -1);
    // Whether each part's documents come in checking order, and where they
    // start and end, to tell whether the whole archive's order is that order.
    struct PartOrder
    {
        bool any = false;
        bool rising = true;
        R7KELVerifierStageBIN::Position first;
        R7KELVerifierStageBIN::Position last;
    };
    std::vector<PartOrder> orders(static_cast<size_t>(parts));
    const QString patterns[] = { R7KELVerifierStageFMEM().pattern(), R7KELVerifierStageMEDIUM(makerKey).pattern(),
                                 R7KELVerifierStageKEY(uniq, makerKey).pattern(),
                                 R7KELVerifierStageBIN(uniq, makerKey, 0, false).pattern() };
    const auto walk = [&](int part) {
        const R7CacheArchive &handle = parts > 1 ? *handles[size_t(part)] : archive;
        // Each thread its own expressions: matching is then free of shared state.
        const QRegularExpression expressions[] = { QRegularExpression(patterns[0]), QRegularExpression(patterns[1]),
                                                   QRegularExpression(patterns[2]), QRegularExpression(patterns[3]) };
        StageEntries &out = found[size_t(part)];
        PartOrder &order = orders[size_t(part)];
        NameMap *maps[] = { &out.fmem, &out.medium, &out.key };
        const int first = int(qint64(count) * part / parts);
        const int end = int(qint64(count) * (part + 1) / parts);
        for (int i = first; i < end; ++i) {
            const QString name = handle.entry(i).name.toUpper();
            if (name.endsWith(QLatin1String(".SIG"))) {
                out.signatures.add(name);
                // Too many to keep: the archive is then read with its index.
                if (!indexed && !out.signatures.all)
                    out.named.insert(name, i);
            }
            if (indexed && handle.indexOf(name) != i)
                continue;
            for (int stage = 0; stage < 4; ++stage) {
                if (!expressions[stage].match(name).hasMatch())
                    continue;
                if (stage < 3) {
                    maps[stage]->emplace(name.toUtf8(), name);
                    if (!indexed)
                        out.named.insert(name, i);
                } else if (withDocuments) {
                    documentSlots[size_t(i)] = i;
                    const R7KELVerifierStageBIN::Position position = R7KELVerifierStageBIN::filePosition(name);
                    // Equal positions are ordered by name: the sort decides those.
                    if (order.any && !(order.last < position))
                        order.rising = false;
                    if (!order.any)
                        order.first = position;
                    order.any = true;
                    order.last = position;
                }
                break;
            }
        }
    };
    if (parts > 1)
        runOnThreads(parts, walk);
    else
        walk(0);
    StageEntries all = std::move(found[0]);
    for (size_t part = 1; part < found.size(); ++part) {
        all.fmem.merge(found[part].fmem);
        all.medium.merge(found[part].medium);
        all.key.merge(found[part].key);
        all.signatures.merge(found[part].signatures);
        // Later parts hold the later copies.
        for (auto it = found[part].named.cbegin(); it != found[part].named.cend(); ++it)
            all.named.insert(it.key(), it.value());
    }
    bool inOrder = true;
    const PartOrder *previous = nullptr;
    for (const PartOrder &order : orders) {
        if (!order.any)
            continue;
        if (!order.rising || (previous && !(previous->last < order.first)))
            inOrder = false;
        previous = &order;
    }
    if (!indexed) {
        all.complete = inOrder && !all.signatures.all;
        if (!all.complete)
            return all;
    }
    documentSlots.erase(std::remove(documentSlots.begin(), documentSlots.end(), -1), documentSlots.end());
    all.documents.takeEntries(std::move(documentSlots), inOrder, archive);
    return all;
}

void R7KELDataVerifier::Private::logTaken(const R7KELVerifierStage &stage, std::size_t count)
{
    R7LOG(10) << "To process " << stage.tag() << ": " << quint64(count);
}

void R7KELDataVerifier::Private::showProgress(ProgressThrottle &throttle, const R7KELVerifierStage &stage,
                                              size_t left)
{
    if (throttle.due())
        emit q->progress(QStringLiteral("Sprawdzanie %1. Pozostało %2 plików.").arg(stage.displayName()).arg(left));
}

void R7KELDataVerifier::Private::missing(const QString &name)
{
    R7LOG(10) << "Missing BIN " << name;
    errors.append(QStringLiteral("Nie można odczytać pliku: %1").arg(name));
}

// A deferred result is the caller's to keep; any other not Ok is an error.
void R7KELDataVerifier::Private::commit(const R7KELVerifierStage &stage, const QString &name,
                                        R7KELVerifierStage::VerifyResult result)
{
    if (result == R7KELVerifierStage::Ok)
        R7LOG(10) << "Verify OK " << name;
    else
        errors.append(stage.errorText());
}

bool R7KELDataVerifier::Private::callStage(const NameMap &names, R7KELVerifierStage &stage)
{
    logTaken(stage, names.size());
    ProgressThrottle throttle;
    size_t left = names.size();
    for (const auto &entry : names) {
        if (abortRequested())
            return true;
        const QString &name = entry.second;
        showProgress(throttle, stage, left--);
        const std::optional<QByteArray> data = readEntry(archive, name);
        if (!data) {
            missing(name);
            continue;
        }
        const QByteArray signature = readSignature(archive, stage.sigFileName(name));
        const R7KELVerifierStage::VerifyResult result = stage.verify(signature, *data, name);
        // Only the document stage defers, and it does not run through here.
        commit(stage, name, result == R7KELVerifierStage::Deferred ? R7KELVerifierStage::Failed : result);
    }
    return false;
}

// deferred: where the first pass puts the documents it defers (null in the
// second pass, which reports them).
bool R7KELDataVerifier::Private::documentPass(const R7KELVerifierDocumentList &documents,
                                              R7KELVerifierStageBIN &stage, R7KELVerifierDocumentList *deferred)
{
    if (threads > 1 && documents.size() > 1 && workerHandles(threads))
        return documentPassThreaded(documents, stage, deferred);
    ProgressThrottle throttle;
    size_t left = documents.size();
    for (size_t i = 0; i < documents.size(); ++i) {
        if (abortRequested())
            return true;
        const QString name = documents.name(archive, i);
        showProgress(throttle, stage, left--);
        const std::optional<QByteArray> data = documents.read(archive, i, name);
        if (!data) {
            missing(name);
            continue;
        }
        const QByteArray signature = documentSignature(archive, stage, name);
        const R7KELVerifierStage::VerifyResult result = stage.verify(signature, *data, name);
        if (result == R7KELVerifierStage::Deferred && deferred)
            deferred->append(documents, i, name);
        else
            commit(stage, name, result);
    }
    return false;
}

// The work that depends on a document alone (reading, parsing, the maker's
// signature, digests, the 't' signature and the hashes of its link) runs on
// the pool; the order, the key map, the key choice, the chain's state and
// the commit run here in document order, overlapping the pool's work.
bool R7KELDataVerifier::Private::documentPassThreaded(const R7KELVerifierDocumentList &documents,
                                                      R7KELVerifierStageBIN &stage,
                                                      R7KELVerifierDocumentList *deferred)
{
    const int workers = std::min(threads, int(documents.size()));
    std::vector<std::unique_ptr<R7KELVerifierStageBIN::Context>> contexts;
    for (int i = 0; i < workers; ++i)
        contexts.push_back(stage.newContext());
    struct Item
    {
        QString name;
        bool readable = false;
        std::unique_ptr<R7KELVerifierStageBIN::Check> check;
    };
    const R7OrderedPipeline pipeline(workers, kBatch, kBatchesPerWorker * size_t(workers));
    std::vector<Item> ring(pipeline.window());
    const auto slot = [&](size_t i) -> Item & { return ring[i % ring.size()]; };
    ProgressThrottle throttle;
    size_t left = documents.size();
    R7OrderedPipeline::Steps steps;
    steps.prepare = [&](int worker, size_t i) {
        const R7CacheArchive &handle = *handles[size_t(worker)];
        Item &item = slot(i);
        // What the slot held is freed here rather than where it was committed:
        // a worker's freed blocks serve its next documents from its own
        // cache, while the committing thread freeing every worker's blocks
        // queued on their heaps' locks.
        item = Item();
        item.name = documents.name(handle, i);
        const std::optional<QByteArray> data = documents.read(handle, i, item.name);
        item.readable = data.has_value();
        if (item.readable) {
            const QByteArray signature = documentSignature(handle, stage, item.name);
            item.check = stage.prepare(*contexts[size_t(worker)], signature, *data, item.name);
        }
    };
    steps.decide = [&](size_t i) {
        if (slot(i).readable)
            stage.decide(*slot(i).check);
    };
    steps.check = [&](int worker, size_t i) {
        if (slot(i).readable)
            stage.checkSignature(*contexts[size_t(worker)], *slot(i).check);
    };
    bool aborted = false;
    steps.commit = [&](size_t i) {
        if (abortRequested()) {
            aborted = true;
            return false;
        }
        Item &item = slot(i);
        showProgress(throttle, stage, left--);
        if (!item.readable) {
            missing(item.name);
        } else {
            const R7KELVerifierStage::VerifyResult result = stage.finish(*item.check);
            if (result == R7KELVerifierStage::Deferred && deferred)
                deferred->append(documents, i, item.name);
            else
                commit(stage, item.name, result);
        }
        return true;
    };
    pipeline.run(documents.size(), steps);
    return aborted;
}

void R7KELDataVerifier::Private::collectKeys(const R7KELVerifierStageKEY &keyStage,
                                             const R7fmCertificatesDatabase &store, R7KELVerifierStageBIN &documents)
{
    const QMap<QString, QByteArray> &accepted = keyStage.acceptedKeys();
    if (!accepted.isEmpty()) {
        for (auto it = accepted.cbegin(); it != accepted.cend(); ++it)
            documents.setKey({ R7KELVerifierStageBIN::filePosition(it.key()).first, 0 }, it.value());
        return;
    }
    const std::optional<QByteArray> recidx = readEntry(archive, QStringLiteral("FMEM/RECIDX.DAT"));
    if (!recidx) {
        R7LOG(10) << "Missing RECIDX ";
        return;
    }
    const std::optional<QByteArray> recdata = readEntry(archive, QStringLiteral("FMEM/RECDATA.DAT"));
    if (!recdata) {
        R7LOG(10) << "Missing RECDATA ";
        return;
    }
    const std::optional<QByteArray> ecr = readEntry(archive, QStringLiteral("FMEM/ECR_DATA.DAT"));
    if (!ecr) {
        R7LOG(10) << "Missing ECR_DATA ";
        return;
    }
    const QByteArray cert = readEntry(archive, QStringLiteral("FMEM/CERT.DAT")).value_or(QByteArray());
    const R7fm model(*recidx, *recdata, cert, *ecr, &catalog);
    if (!model.isFiscal())
        return;
    R7LOG(10) << "Find keys in FM";
    const std::shared_ptr<R7fmRecordFiscalize> fiscalisation = model.fiscalized();
    if (!fiscalisation)
        return;
    const QByteArray key = store.getCertAtOffset(fiscalisation->jsonOffset());
    if (key.isEmpty())
        return;
    R7LOG(10) << "Got key from FM !";
    documents.setKey({ 0, 0 }, key);
}

R7KELVerifierDocumentList R7KELDataVerifier::Private::selectedDocuments(const R7KELVerifierStageBIN &stage)
{
    const QRegularExpression pattern(stage.pattern());
    std::set<QByteArray> seen;
    R7KELVerifierDocumentList documents;
    for (const auto &pair : qAsConst(selection)) {
        const QString name = pair.second.toUpper();
        if (pattern.match(name).hasMatch() && seen.insert(name.toUtf8()).second)
            documents.addName(name);
    }
    documents.sort(archive);
    return documents;
}

bool R7KELDataVerifier::Private::run()
{
    const QString path = QDir(folder).filePath(QStringLiteral("cache"));
    // A whole device is walked in order: its directory (a hundred bytes an
    // entry, with millions of entries) is then never held. A selection is
    // looked up by name.
    const R7CacheArchive::Reading reading
        = selection.isEmpty() ? R7CacheArchive::Reading::InOrder : R7CacheArchive::Reading::ByName;
    if (!archive.open(path, reading)) {
        emit q->ready(false, QStringLiteral("Nie można otworzyć pliku %1").arg(path), QStringList());
        return false;
    }
    emit q->enableAbort(true);
    emit q->progress(QStringLiteral("Wyszukiwanie plików do sprawdzenia"));
    R7LOG(10) << "Validating: " << uniq;
    StageEntries entries = classify(selection.isEmpty());
    if (!entries.complete) {
        handles.clear();
        if (!archive.open(path)) {
            emit q->ready(false, QStringLiteral("Nie można otworzyć pliku %1").arg(path), QStringList());
            return false;
        }
        entries = classify(selection.isEmpty());
    }
    signatures = std::move(entries.signatures);
    named = std::move(entries.named);

    R7KELVerifierStageFMEM fmemStage;
    fmemStage.setTrustedRoots(roots);
    if (callStage(entries.fmem, fmemStage))
        return false;

    R7fmCertificatesDatabase store;
    if (find(archive, QStringLiteral("FMEM/CERT.DAT")) >= 0)
        store.parseCertificates(readEntry(archive, QStringLiteral("FMEM/CERT.DAT")).value_or(QByteArray()));
    R7LOG(10) << "Got " << store.count() << " certificates from FMEM";

    R7KELVerifierStageMEDIUM mediumStage(makerKey);
    if (callStage(entries.medium, mediumStage))
        return false;
    R7KELVerifierStageKEY keyStage(uniq, makerKey);
    if (callStage(entries.key, keyStage))
        return false;
    R7LOG(10) << "Keys collected in KEY.DER stage: " << keyStage.acceptedKeys().size();
    R7LOG(10) << "Device type: " << mediumStage.deviceType();

    R7KELVerifierStageBIN documents(uniq, makerKey, mediumStage.deviceType(), !selection.isEmpty());
    documents.setNumberOrder(keyStage.numberOrder());
    documents.setCertificateStore(&store);
    collectKeys(keyStage, store, documents);

    const R7KELVerifierDocumentList firstPass =
        selection.isEmpty() ? std::move(entries.documents) : selectedDocuments(documents);
    logTaken(documents, firstPass.size());
    // A document the first pass defers has no text of its own yet: a document
    // is committed once a pass, as an error or as deferred, never both.
    R7KELVerifierDocumentList deferred;
    if (documentPass(firstPass, documents, &deferred))
        return false;
    logTaken(documents, deferred.size());
    documents.setSecondPass(true);
    if (documentPass(deferred, documents, nullptr))
        return false;

    R7LOG(10) << "Keys collected at the end: " << documents.keyCount();
    if (errors.isEmpty()) {
        emit q->ready(true, QString(), QStringList());
        return true;
    }
    QStringList list;
    list.swap(errors);
    emit q->ready(false, QStringLiteral("Wystąpiły błędy weryfikacji."), list);
    return false;
}
