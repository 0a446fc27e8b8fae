#pragma once

#include "r7fsp_export.h"

#include "FSPEntry.h"

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class FSPPacket;
class QHostAddress;
class QIODevice;

// A file-transfer session with one fiscal device: FSP over UDP, or FSP inside
// the device's own protocol frames over TCP, or through the maker's serial
// service library. Every call blocks the thread that made the session (each
// transaction is bounded by the total budget) and returns one of errorCodes;
// the session has no locks and belongs to that thread.
class R7FSP_EXPORT FSPSession : public QObject
{
    Q_OBJECT

public:
    enum errorCodes {
        fspOk = 0,
        fspMalformedFrame = 1,
        fspBadChecksum = 2,
        fspDataTooLong = 3,
        fspUnknownTransport = 4,
        fspBadAddress = 5,
        fspBadPort = 6,
        fspSocketFailed = 7,
        fspNoSuchEntry = 8,
        fspTimeout = 11,
        fspDirListError = 12,
        fspBadDirEntry = 13,
        fspReadFailed = 14,
        fspLocalFileOpenFailed = 15,
        fspLibraryLoadFailed = 16,
        fspNotConnected = 18,
        fspSocketError = 19,
        fspDeviceWriteFailed = 21,
        fspPortOpenFailed = 50,
        fspStatusFailed = 51,
        fspLbsermFailed = 52,
        fspDataExchangeFailed = 53,
        fspErrorReply = 64,
    };
    enum transportTypes {
        transportSerialLibrary = 0,
        transportTcpStx = 1,
        transportUdp = 2,
        transportTcpDle = 3,
    };

    explicit FSPSession(QObject *parent = nullptr);
    ~FSPSession() override;
    FSPSession(const FSPSession &) = delete;
    FSPSession &operator=(const FSPSession &) = delete;

    int open_session(int kind, QString address, QString password);
    int close_session();

    // Kept for the caller's sake; the session writes no file of its own.
    void set_debug_filename(const QString &name);
    void set_timeouts(int perTrySeconds, int totalSeconds);
    unsigned long get_sub_error_code();
    // Where kind 0 loads the serial service library from; only an absolute
    // path is loaded. The default is beside the running program.
    static void set_service_library_path(const QString &absolutePath);

    // Appends the folder's entries; the vector is never cleared.
    int fsp_get_dirlisting(QString path, std::vector<FSPEntry> &entries);
    int fsp_stat(QString path, FSPEntry &entry);
    // Stream mode skips the status request and ends at the first block shorter
    // than the first; a file cut short by the device still gives 0 then, so
    // callers compare the length they got with the listed size.
    int fsp_get_file(QString name, QIODevice *out, bool streamMode, int startOffset);
    int fsp_get_file(QString name, QString localPath, bool streamMode);
    int simplecommand(QString name, unsigned char command);

private:
    friend class FSPSessionTestAccess;

    int fsp_transaction(FSPPacket *request, FSPPacket *reply);
    int fsp_transaction_udp(FSPPacket *request, FSPPacket *reply);
    int fsp_transaction_kuvo(FSPPacket *request, FSPPacket *reply);
    int fsp_transaction_vnx(FSPPacket *request, FSPPacket *reply);
    int fsp_transaction_os(FSPPacket *request, FSPPacket *reply);
    int getAddr(const QString &address, QHostAddress &host, unsigned short &port);
    unsigned short inctoken();
    int open_session_udp(QString address);
    int open_session_kuvo(QString address);
    int open_session_varnex(QString address);
    int open_session_ostrel(QString settings);
    QString filename_from_name_and_password(QString name);

    struct Private;
    std::unique_ptr<Private> d;
};
