/*
 * Builds the file operations on fsp_transaction: listing a folder, reading one entry's details,
 * fetching a file and sending a plain command. Each puts the name and password into a request,
 * runs it and tells a failed transaction, whose code is passed on, from an error reply by the
 * device. Listing and fetching repeat the same request with a growing position until the device
 * has no more to give. That position has 32 bits on the wire, so it is kept in 64 bits here and
 * checked before it can wrap.
 */
#include "FSPSession.h"

#include "FSPPacket.h"
#include "FSPSessionPrivate.h"
#include "FspListing.h"
#include "FspResult.h"
#include "R7Log.h"

#include <QFile>
#include <QIODevice>

namespace {

constexpr int WritePiece = 4096;
constexpr int FileRetries = 3;
constexpr qint64 PositionLimit = qint64(1) << 32;

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

// Collects the blocks first and walks them once at the end. If a transaction fails, nothing is
// appended; if the walk fails, the entries found up to that point are.
int FSPSession::fsp_get_dirlisting(QString path, std::vector<FSPEntry> &entries)
{
    FSPPacket request;
    request.command = r7fsp::CmdGetDir;
    if (request.setName(filename_from_name_and_password(path)) != fspOk)
        return fspDataTooLong;

    QByteArray collected;
    int blockSize = 0;
    qint64 position = 0;
    bool overLimit = false;
    for (;;) {
        request.position = static_cast<quint32>(position);
        FSPPacket reply;
        const int rc = fsp_transaction(&request, &reply);
        if (rc != fspOk)
            return rc;
        // An error reply after some data is taken as the end of the listing; before the first data
        // it means that the folder could not be listed.
        if (reply.command == r7fsp::CmdError) {
            if (collected.isEmpty())
                return fspDirListError;
            break;
        }
        const int length = reply.dataLength;
        if (length == 0)
            break;
        // Tested on the first block only. Leaving here keeps collected empty and blockSize 0.
        if (blockSize == 0 && length > 8 && static_cast<uchar>(reply.buffer.at(8)) == 0)
            break; // an empty folder
        // Rounds up to a multiple of four: 1021 becomes 1024 and 1024 stays. The zero bytes added
        // keep collected in step with position, which advances by the padded length.
        const int padded = (length + 3) & ~3;
        collected.append(reply.buffer.constData(), length);
        collected.append(QByteArray(padded - length, '\0'));
        if (blockSize == 0)
            blockSize = padded;
        R7LOG(10) << "Framelen: " << padded;
        if (CGlobalDebugFileHandler::Enough(10))
            R7LOG(10) << "Frame fragment content: " << r7fsp::hexText(reply.data());
        // The first block sets the full size, so a shorter one is the last: after blocks of 1024,
        // one of 512 ends the listing without another request.
        if (padded < blockSize)
            break;
        // A device sending full blocks for ever would exhaust memory, and the
        // 32-bit position would wrap to the start of the listing.
        if (collected.size() > d->listingCap || position + padded >= PositionLimit) {
            R7LOG(-10) << "Listing of " << path << " too long, stopped at " << collected.size() << " bytes";
            // The entries gathered so far are still walked and handed over; only the result code
            // tells the caller that the listing is incomplete.
            overLimit = true;
            break;
        }
        position += padded;
    }

    if (CGlobalDebugFileHandler::Enough(10))
        R7LOG(10) << "Listing: " << r7fsp::hexText(collected);
    std::vector<r7fsp::ListingEntry> found;
    const int walked = r7fsp::walkListing(collected, blockSize, found);
    for (const r7fsp::ListingEntry &e : found) {
        entries.emplace_back(e.rawTime, latin1(e.name), e.type, e.size);
        R7LOG(10) << e.type << "," << e.size << ": " << latin1(e.name) << " d: " << QString::number(e.rawTime, 16);
    }
    if (walked != fspOk)
        return walked;
    return overLimit ? fspBadDirEntry : fspOk;
}

// The reply holds the time at offset 0, the size at 4 and the type at 8. entry is written only on
// success and gets the path without the password.
int FSPSession::fsp_stat(QString path, FSPEntry &entry)
{
    FSPPacket request;
    request.command = r7fsp::CmdStat;
    if (request.setName(filename_from_name_and_password(path)) != fspOk)
        return fspDataTooLong;
    FSPPacket reply;
    const int rc = fsp_transaction(&request, &reply);
    if (rc != fspOk)
        return rc;
    if (reply.command == r7fsp::CmdError)
        return fspErrorReply;
    // Bytes a short reply lacks read as 0: no such entry.
    const QByteArray data = reply.data();
    const uchar type = data.size() > 8 ? static_cast<uchar>(data.at(8)) : 0;
    if (type == 0)
        return fspNoSuchEntry;
    const quint32 rawTime = r7fsp::readU32(data, 0);
    // Type 2 is kept and any other non-zero type becomes 1.
    entry = FSPEntry(rawTime, path, type == 2 ? 2 : 1, r7fsp::readU32(data, 4));
    // An invalid time is only logged, and the entry is still returned.
    if (!entry.modTime().isValid())
        R7LOG(10) << " Invalid Modtime: " << rawTime;
    return fspOk;
}

int FSPSession::fsp_get_file(QString name, QIODevice *out, bool streamMode, int startOffset)
{
    if (!out) {
        R7LOG(-10) << "ODevice write error: no output device";
        return fspDeviceWriteFailed;
    }
    // Only the result of the status request counts here: a missing file is reported before any
    // data is asked for.
    if (!streamMode) {
        FSPEntry unused;
        const int rc = fsp_stat(name, unused);
        if (rc != fspOk)
            return rc;
    }
    FSPPacket request;
    request.command = r7fsp::CmdGetFile;
    if (request.setName(filename_from_name_and_password(name)) != fspOk)
        return fspDataTooLong;

    // Read as unsigned, so a negative int stands for an offset from 2 GiB up: -1 starts at
    // 4294967295.
    qint64 position = quint32(startOffset);
    // Shared by the whole transfer and not refilled after a good block: three error replies are
    // retried at the same position and the fourth ends it.
    int retries = FileRetries;
    int firstBlock = -1;
    for (;;) {
        request.position = static_cast<quint32>(position);
        FSPPacket reply;
        const int rc = fsp_transaction(&request, &reply);
        if (rc != fspOk)
            return rc;
        if (reply.command == r7fsp::CmdError) {
            R7LOG(4) << "Received error response";
            if (retries > 0) {
                --retries;
                R7LOG(10) << "Retry: " << retries;
                continue;
            }
            // Stream mode knows no size, so an error past position 0 is taken as the end of the
            // file; at position 0 nothing was read and it is a failure.
            return streamMode && request.position > 0 ? fspOk : fspReadFailed;
        }
        const int length = reply.dataLength;
        if (length == 0)
            return fspOk;
        if (firstBlock < 0)
            firstBlock = length;
        R7LOG(16) << "Got: " << length << " bytes, offset " << request.position;
        for (int at = 0; at < length; at += WritePiece) {
            const int piece = qMin(WritePiece, length - at);
            // A device that takes only part of the piece counts as failed; the rest is not offered
            // again.
            if (out->write(reply.buffer.constData() + at, piece) != piece) {
                R7LOG(-10) << "ODevice write error: " << out->errorString();
                return fspDeviceWriteFailed;
            }
        }
        // Any length other than the first ends a stream: 1024, 1024, 300 stops after the third
        // block. Without stream mode a short block is no end, and reading goes on until an empty
        // one.
        if (streamMode && length != firstBlock)
            return fspOk;
        // Past 4 GiB the position would wrap and the file be read again without end.
        if (position + length >= PositionLimit) {
            R7LOG(-10) << "File " << name << " longer than the protocol can address";
            return fspReadFailed;
        }
        position += length;
    }
}

// The local file is emptied before the first request, so after a failure it holds only what had
// arrived by then.
int FSPSession::fsp_get_file(QString name, QString localPath, bool streamMode)
{
    QFile file(localPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        R7LOG(-10) << "Cannot open " << localPath << ": " << file.errorString();
        return fspLocalFileOpenFailed;
    }
    const int rc = fsp_get_file(name, &file, streamMode, 0);
    file.close();
    return rc;
}

// Serves commands whose reply matters only as yes or no; its data is ignored.
int FSPSession::simplecommand(QString name, unsigned char command)
{
    FSPPacket request;
    request.command = command;
    if (request.setName(filename_from_name_and_password(name)) != fspOk)
        return fspDataTooLong;
    FSPPacket reply;
    const int rc = fsp_transaction(&request, &reply);
    if (rc != fspOk)
        return rc;
    return reply.command == r7fsp::CmdError ? fspErrorReply : fspOk;
}
