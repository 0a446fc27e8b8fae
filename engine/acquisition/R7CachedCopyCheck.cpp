#include "R7CachedCopyCheck.h"

#include "R7CacheArchive.h"
#include "R7Log.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Entries a thread takes at a time: few hand-overs, and the scan waits at
// most for one block to be read before its first answer.
constexpr int kBlock = 256;

// Read as the other readers of the archive read it: documents and the like
// up to their cap, fiscal-memory files up to theirs.
bool readsBack(const R7CacheArchive &archive, int index)
{
    const R7CacheArchive::Entry entry = archive.entry(index);
    const qint64 cap = entry.name.startsWith(QLatin1String("FMEM/"), Qt::CaseInsensitive)
                           ? R7CacheArchive::kMaxFiscalMemoryEntryBytes
                           : R7CacheArchive::kMaxEntryBytes;
    return archive.read(index, cap).has_value();
}

} // namespace

// Lock order: the one mutex; no step reads the archive under it.
struct R7CachedCopyCheck::Private
{
    R7CacheArchive archive; // in order: the threads walk it block by block
    int count = 0;
    bool opened = false;
    std::mutex mutex;
    std::condition_variable blockDone;
    // Per entry; written by the thread that reads its block before the
    // block is marked done under the mutex, read only after that.
    std::vector<char> unreadable;
    std::vector<char> done; // per block, under the mutex
    int nextBlock = 0;      // under the mutex
    bool stop = false;      // under the mutex
    std::vector<std::thread> threads;

    void work(std::unique_ptr<R7CacheArchive> handle)
    {
        const int blocks = int(done.size());
        for (;;) {
            int block;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop || nextBlock >= blocks)
                    return;
                block = nextBlock++;
            }
            const int end = std::min(count, (block + 1) * kBlock);
            for (int i = block * kBlock; i < end; ++i)
                unreadable[size_t(i)] = !readsBack(*handle, i);
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[size_t(block)] = 1;
            }
            blockDone.notify_all();
        }
    }
};

R7CachedCopyCheck::R7CachedCopyCheck(const QString &archivePath, int threads)
    : d(std::make_unique<Private>())
{
    d->opened = d->archive.open(archivePath, R7CacheArchive::Reading::InOrder);
    if (!d->opened) {
        R7LOG(10) << "Cannot open zip: " << d->archive.errorCode() << ": every cached copy is fetched again";
        return;
    }
    d->count = d->archive.count();
    d->unreadable.assign(size_t(d->count), 0);
    d->done.assign(size_t((d->count + kBlock - 1) / kBlock), 0);
    for (int t = 0; t < std::max(1, threads); ++t) {
        std::unique_ptr<R7CacheArchive> handle = d->archive.reopen();
        if (!handle)
            break;
        d->threads.emplace_back(&Private::work, d.get(), std::move(handle));
    }
    if (d->threads.empty() && d->count > 0) {
        R7LOG(10) << "Cannot reopen zip: " << d->archive.errorCode() << ": every cached copy is fetched again";
        d->opened = false;
    }
}

R7CachedCopyCheck::~R7CachedCopyCheck()
{
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stop = true;
    }
    for (std::thread &thread : d->threads)
        thread.join();
}

bool R7CachedCopyCheck::readable(int index)
{
    if (!d->opened || index < 0 || index >= d->count)
        return false;
    const size_t block = size_t(index / kBlock);
    std::unique_lock<std::mutex> lock(d->mutex);
    d->blockDone.wait(lock, [&] { return d->done[block] != 0; });
    return d->unreadable[size_t(index)] == 0;
}
