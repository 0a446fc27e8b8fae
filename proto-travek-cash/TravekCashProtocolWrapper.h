#pragma once

#include "proto_travek_cash_export.h"

#include <cstdint>
#include <string>

// The cash-register library's whole interface: static functions on untyped
// device, view and request handles, answering with 32-bit result codes. The
// class has no state. Every function checks its handle's kind first: a
// handle of another kind gives the same answer as no handle. A handle the
// library has already freed (post modes 2 and 3, purges) must not be used.
// No exception crosses these functions.
//
// POS_GetDeviceParam writes texts (0x20001, 0x2000C, 0x2000D) into the
// caller's buffer without a length; the library never stores such a text
// longer than 255 bytes, so a 256-byte buffer always suffices.
class PROTO_TRAVEK_CASH_EXPORT TravekCashProtocolWrapper
{
public:
    TravekCashProtocolWrapper() {}
    TravekCashProtocolWrapper(const TravekCashProtocolWrapper &) {}
    TravekCashProtocolWrapper &operator=(const TravekCashProtocolWrapper &) { return *this; }
    TravekCashProtocolWrapper &operator=(TravekCashProtocolWrapper &&) { return *this; }

    static void *POS_CreateDeviceHandle(uint32_t transportType); // 1 RS-232, 3 TCP, else nullptr
    static uint32_t POS_DestroyDeviceHandle(void *device);
    static void POS_SetDebugLevel(void *device, uint32_t mask);
    static void POS_SetDebugFileName(void *device, std::string name);
    static uint32_t POS_SetDeviceParam(void *deviceOrView, uint32_t id, void *value);
    static uint32_t POS_GetDeviceParam(void *deviceOrView, uint32_t id, void *value);
    static uint32_t POS_GetError(void *deviceOrView); // read and clear
    static std::string POS_GetErrorString(uint32_t code, std::string language);
    static uint32_t POS_GetLibraryVersion(); // 16778491
    static void *POS_OpenDevice(void *device);
    static uint32_t POS_CloseDevice(void *view);
    static void *POS_CreateRequest(void *view, uint16_t command);
    static uint32_t POS_DestroyRequest(void *request);
    static uint32_t POS_PushRequestParamByte(void *request, uint8_t v);
    static uint32_t POS_PushRequestParamWord(void *request, uint16_t v);
    static uint32_t POS_PushRequestParamLong(void *request, uint32_t v);
    static uint32_t POS_PushRequestParamCurrency(void *request, const std::string &text);
    static uint32_t POS_PushRequestParamNumeric(void *request, const std::string &text);
    static uint32_t POS_PushRequestParamQuantity(void *request, const std::string &text);
    static uint32_t POS_PushRequestParamString(void *request, const std::string &text);
    static uint32_t POS_PostRequest(void *request, uint8_t mode);
    static uint32_t POS_WaitForRequestCompleted(void *request, uint32_t milliseconds);
    static uint32_t POS_RepeatRequest(void *request);
    static uint32_t POS_CancelRequest(void *request);
    static uint32_t POS_GetRequestState(void *request);
    static uint32_t POS_GetRequestStatus(void *request);
    static uint32_t POS_GetRequestAge(void *request);
    static uint32_t POS_GetRequestCommandSerial(void *request);
    static void *POS_RequestDevice(void *request); // the owning view
    static int32_t POS_GetResponseValueCount(void *request);
    static uint32_t POS_GetResponseValueType(void *request); // letter code or 42
    static uint32_t POS_ResponseRewind(void *request);
    static uint32_t POS_PopResponseValueInteger(void *request, uint32_t &out);
    static uint32_t POS_PopResponseValueString(void *request, std::string &out);
    static void *POS_GetNextResponse(void *view);
    static uint32_t POS_GetRequestCount(void *view, uint8_t all);
    static uint32_t POS_GetResponseCount(void *view);
    static uint32_t POS_GetRequestCommandID(void *view); // same as POS_GetResponseCount
    static uint32_t POS_RequestQueueStats(void *view, uint32_t *framesSent, uint32_t *framesCompleted);
    static uint32_t POS_RequestQueueCancelAll(void *view, uint8_t all);
    static uint32_t POS_RequestQueueCancelPending(void *view, uint8_t all);
    static void *POS_CancelExecuting(void *view);
    static uint32_t POS_AsyncDataWaiting(void *view);
    static uint32_t POS_AsyncQueueLength(void *view);
    static uint32_t POS_AsyncQueuePurge(void *view);
    static void *POS_PopAsyncData(void *view, uint32_t milliseconds);
    static uint32_t POS_SalesQueueLength(void *view, uint8_t all);
    static uint32_t POS_SalesQueuePurge(void *view, uint8_t all);
    static void *POS_PopSalesQueue(void *view, uint32_t milliseconds);
};
