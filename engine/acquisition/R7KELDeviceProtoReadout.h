#pragma once

#include "r7kengine_export.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

// The cash-register library's calls the device-information query makes. The
// default forwards to TravekCashProtocolWrapper; tests hand the query a fake
// that records the calls and plays scripted results.
class R7KENGINE_EXPORT R7CashProtocolCalls
{
public:
    R7CashProtocolCalls() = default;
    R7CashProtocolCalls(const R7CashProtocolCalls &) = delete;
    R7CashProtocolCalls &operator=(const R7CashProtocolCalls &) = delete;
    virtual ~R7CashProtocolCalls();

    // The library itself; lives as long as the program.
    static R7CashProtocolCalls &library();

    virtual void *POS_CreateDeviceHandle(uint32_t transportType);
    virtual uint32_t POS_DestroyDeviceHandle(void *device);
    virtual void POS_SetDebugLevel(void *device, uint32_t mask);
    virtual void POS_SetDebugFileName(void *device, std::string name);
    virtual uint32_t POS_SetDeviceParam(void *device, uint32_t id, void *value);
    virtual uint32_t POS_GetError(void *deviceOrView);
    virtual std::string POS_GetErrorString(uint32_t code, std::string language);
    virtual void *POS_OpenDevice(void *device);
    virtual uint32_t POS_CloseDevice(void *view);
    virtual void *POS_CreateRequest(void *view, uint16_t command);
    virtual uint32_t POS_DestroyRequest(void *request);
    virtual uint32_t POS_PostRequest(void *request, uint8_t mode);
    virtual uint32_t POS_WaitForRequestCompleted(void *request, uint32_t milliseconds);
    virtual uint32_t POS_GetRequestStatus(void *request);
    virtual int32_t POS_GetResponseValueCount(void *request);
};

// A diagnostic query of a cash register over Ethernet: opens the device,
// sends request 501, waits for the answer and logs how many values came
// back. Every failure is logged and ends the query quietly.
//
// GUI thread. Scomm() blocks the calling thread for up to 10 s while the
// library's own threads do the transfer; the caller accepts that for a
// hidden diagnostic action. The handles are closed on every failed open and
// by the destructor.
class R7KENGINE_EXPORT R7KELDeviceProtoReadout : public QObject
{
    Q_OBJECT
public:
    explicit R7KELDeviceProtoReadout(QObject *parent = nullptr);
    ~R7KELDeviceProtoReadout() override;
    R7KELDeviceProtoReadout(const R7KELDeviceProtoReadout &) = delete;
    R7KELDeviceProtoReadout &operator=(const R7KELDeviceProtoReadout &) = delete;

    // The device's address (default "192.168.0.100"; the main window passes
    // the user's setting) and TCP port (default "1000"), read by CreateHandles.
    void setAddress(const QString &address);
    void setPort(const QString &port);
    // For tests: the calls go to `calls` (not owned) instead of the library;
    // nullptr restores the library. Only while no handle is open.
    void setCalls(R7CashProtocolCalls *calls);

    bool CreateHandles();
    void Scomm();
    void CloseHandles();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Logs a non-zero library result with its Polish text and returns it; 0
// passes silently. `calls` null means the library.
R7KENGINE_EXPORT uint32_t PrintStatus(uint32_t code, R7CashProtocolCalls *calls = nullptr);
