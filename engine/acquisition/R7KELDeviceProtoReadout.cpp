/*
 * Runs one diagnostic exchange with a cash register through a replaceable table of library calls.
 * CreateHandles() makes a device handle, sets its trace, address and port, and opens a view on it.
 * Scomm() then posts a single request on that view, waits for it and logs the outcome, and
 * CloseHandles() releases both handles. The steps share the two handles and the call table in
 * Private, so Scomm() needs a CreateHandles() that returned true. Results go to the log; only
 * CreateHandles() also reports success to its caller.
 */
#include "R7KELDeviceProtoReadout.h"

#include <CGlobalDebugFileHandler.h>
#include <CLogWriter.h>
#include <EtherLink.h>
#include <R7Log.h>
#include <TravekCashProtocolWrapper.h>

#include <QTextStream>

namespace {

using W = TravekCashProtocolWrapper;

constexpr uint32_t kTransportEthernet = 3;
constexpr uint32_t kDebugLevel = 0x7FFFFFFE;
constexpr uint32_t kParamAddress = 0x20005;
constexpr uint32_t kParamPort = 0x20006;
constexpr uint16_t kDeviceInfoRequest = 501;
constexpr uint32_t kWaitMs = 10000;
constexpr uint32_t kWaitTimedOut = 65539;
constexpr const char *kLanguage = "pl";

QString logFileName()
{
    // Without a log sink the name is empty, which CreateHandles() takes as the sign to leave the
    // library's trace off.
    const CGlobalDebugFileHandler *sink = CGlobalDebugFileHandler::instance();
    return sink ? sink->logFileName() : QString();
}

} // namespace

R7CashProtocolCalls::~R7CashProtocolCalls() = default;

R7CashProtocolCalls &R7CashProtocolCalls::library()
{
    // Built on the first call; C++ makes that initialisation happen once even if several threads
    // arrive together.
    static R7CashProtocolCalls calls;
    return calls;
}

void *R7CashProtocolCalls::POS_CreateDeviceHandle(uint32_t transportType)
{
    return W::POS_CreateDeviceHandle(transportType);
}
uint32_t R7CashProtocolCalls::POS_DestroyDeviceHandle(void *device)
{
    return W::POS_DestroyDeviceHandle(device);
}
void R7CashProtocolCalls::POS_SetDebugLevel(void *device, uint32_t mask)
{
    W::POS_SetDebugLevel(device, mask);
}
void R7CashProtocolCalls::POS_SetDebugFileName(void *device, std::string name)
{
    W::POS_SetDebugFileName(device, std::move(name));
}
uint32_t R7CashProtocolCalls::POS_SetDeviceParam(void *device, uint32_t id, void *value)
{
    return W::POS_SetDeviceParam(device, id, value);
}
uint32_t R7CashProtocolCalls::POS_GetError(void *deviceOrView)
{
    return W::POS_GetError(deviceOrView);
}
std::string R7CashProtocolCalls::POS_GetErrorString(uint32_t code, std::string language)
{
    return W::POS_GetErrorString(code, std::move(language));
}
void *R7CashProtocolCalls::POS_OpenDevice(void *device)
{
    return W::POS_OpenDevice(device);
}
uint32_t R7CashProtocolCalls::POS_CloseDevice(void *view)
{
    return W::POS_CloseDevice(view);
}
void *R7CashProtocolCalls::POS_CreateRequest(void *view, uint16_t command)
{
    return W::POS_CreateRequest(view, command);
}
uint32_t R7CashProtocolCalls::POS_DestroyRequest(void *request)
{
    return W::POS_DestroyRequest(request);
}
uint32_t R7CashProtocolCalls::POS_PostRequest(void *request, uint8_t mode)
{
    return W::POS_PostRequest(request, mode);
}
uint32_t R7CashProtocolCalls::POS_WaitForRequestCompleted(void *request, uint32_t milliseconds)
{
    return W::POS_WaitForRequestCompleted(request, milliseconds);
}
uint32_t R7CashProtocolCalls::POS_GetRequestStatus(void *request)
{
    return W::POS_GetRequestStatus(request);
}
int32_t R7CashProtocolCalls::POS_GetResponseValueCount(void *request)
{
    return W::POS_GetResponseValueCount(request);
}

uint32_t PrintStatus(uint32_t code, R7CashProtocolCalls *calls)
{
    if (code == 0)
        return code;
    // Uses the caller's table, so the error text comes from the same source as the code it
    // explains.
    R7CashProtocolCalls &pos = calls ? *calls : R7CashProtocolCalls::library();
    QString text = QString::fromStdString(pos.POS_GetErrorString(code, kLanguage));
    if (text.isEmpty())
        text = QStringLiteral("(brak opisu)");
    R7LOG(10) << QStringLiteral("Błąd: %1 - %2\n").arg(code).arg(text);
    return code;
}

struct R7KELDeviceProtoReadout::Private
{
    // Never null: setCalls() turns nullptr into the library, so the methods dereference it
    // unchecked.
    R7CashProtocolCalls *pos = &R7CashProtocolCalls::library();
    void *device = nullptr;
    // Opened from the device handle; set only while that handle is held.
    void *view = nullptr;
    QString address = QString::fromLatin1(travek_proto::kDefaultDeviceAddress);
    QString port = QStringLiteral("1000");
};

R7KELDeviceProtoReadout::R7KELDeviceProtoReadout(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

R7KELDeviceProtoReadout::~R7KELDeviceProtoReadout()
{
    // Runs while Private still exists. A table given to setCalls() must therefore outlive any
    // handles still open here.
    CloseHandles();
}

void R7KELDeviceProtoReadout::setAddress(const QString &address)
{
    d->address = address;
}

void R7KELDeviceProtoReadout::setPort(const QString &port)
{
    d->port = port;
}

void R7KELDeviceProtoReadout::setCalls(R7CashProtocolCalls *calls)
{
    d->pos = calls ? calls : &R7CashProtocolCalls::library();
}

bool R7KELDeviceProtoReadout::CreateHandles()
{
    // A repeated call starts afresh; overwriting the old handles would leak them.
    if (d->device || d->view)
        CloseHandles();
    R7CashProtocolCalls &pos = *d->pos;
    d->device = pos.POS_CreateDeviceHandle(kTransportEthernet);
    if (!d->device) {
        R7LOG(10) << "Cannot create global handle (ETH)";
        return false;
    }
    // The library's trace goes beside the log file or nowhere: an empty name
    // would put a dated file into the current folder. The name goes first,
    // since switching the trace on opens the file under the name known then
    // (by default "POS_DBG.txt" in the current folder).
    const QString logName = logFileName();
    if (!logName.isEmpty()) {
        pos.POS_SetDebugFileName(d->device, (logName + QStringLiteral(".device+")).toStdString());
        pos.POS_SetDebugLevel(d->device, kDebugLevel);
    }
    // Named locals keep the UTF-8 bytes alive until this function returns, so the pointers passed
    // below stay valid through POS_OpenDevice(). The parameter takes a non-const pointer, hence
    // the mutable arrays.
    QByteArray address = d->address.toUtf8();
    QByteArray port = d->port.toUtf8();
    pos.POS_SetDeviceParam(d->device, kParamAddress, address.data());
    pos.POS_SetDeviceParam(d->device, kParamPort, port.data());
    d->view = pos.POS_OpenDevice(d->device);
    if (d->view)
        return true;

    // With no view to ask, the error is read from the device, and before CloseHandles() destroys
    // it. The code is logged as eight hex digits: 26 appears as 0x0000001a.
    const uint32_t code = pos.POS_GetError(d->device);
    R7LOG(10) << QStringLiteral("Error opening local device: %1, 0x%2")
                     .arg(QString::fromStdString(pos.POS_GetErrorString(code, kLanguage)))
                     .arg(code, 8, 16, QLatin1Char('0'));
    CloseHandles();
    return false;
}

void R7KELDeviceProtoReadout::Scomm()
{
    R7CashProtocolCalls &pos = *d->pos;
    void *request = pos.POS_CreateRequest(d->view, kDeviceInfoRequest);
    if (!request) {
        // No request exists yet, so the view holds the error and there is nothing to destroy.
        PrintStatus(pos.POS_GetError(d->view), &pos);
        return;
    }
    // Each stage runs only if the one before returned 0: post, wait, then the request's own
    // status. A completed wait alone doesn't prove success, so the value count is read only after
    // the status is 0 too.
    if (PrintStatus(pos.POS_PostRequest(request, 0), &pos) == 0) {
        const uint32_t wait = pos.POS_WaitForRequestCompleted(request, kWaitMs);
        // Tested before the general non-zero case, so a timeout gets its own log line instead of a
        // library error text.
        if (wait == kWaitTimedOut) {
            if (CGlobalDebugFileHandler::Enough(10))
                CLogWriter(CGlobalDebugFileHandler::instance(), 10,
                           QStringLiteral("bool __cdecl WaitForCompleted(void *,void *)"), QStringLiteral(__FILE__),
                           __LINE__)
                        .logger()
                    << "Timeout!";
        } else if (wait != 0) {
            PrintStatus(wait, &pos);
        } else if (PrintStatus(pos.POS_GetRequestStatus(request), &pos) == 0) {
            R7LOG(10) << "Znaleziono: " << pos.POS_GetResponseValueCount(request);
        }
    }
    // Reached from every branch above, including a failed post and a timeout, so a created request
    // is always released.
    pos.POS_DestroyRequest(request);
}

void R7KELDeviceProtoReadout::CloseHandles()
{
    R7CashProtocolCalls &pos = *d->pos;
    // The view goes first because it was opened from the device.
    if (d->view)
        pos.POS_CloseDevice(d->view);
    if (d->device)
        pos.POS_DestroyDeviceHandle(d->device);
    // Clearing both makes a second call harmless, such as the destructor's after an explicit
    // close.
    d->view = nullptr;
    d->device = nullptr;
}
