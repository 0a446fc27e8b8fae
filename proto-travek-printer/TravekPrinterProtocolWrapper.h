#pragma once

#include "PrinterNumbers.h"
#include "proto_travek_printer_export.h"

#include <cstdint>
#include <string>

// The printer library's whole interface: static functions on untyped device,
// view and request handles, answering with 32-bit result codes (the numbers
// are in PrinterNumbers.h). The class has no state. Every function checks its
// handle's kind first: a handle of another kind gives the same answer as no
// handle (65542, null, an empty text, or nothing). No exception crosses these
// functions.
//
// Requests belong to the application until it destroys them, except one
// posted with mode 3, or with mode 2 and answered without values: the library
// frees those, and using such a handle afterwards is undefined. A request may
// be destroyed before or after its view is closed and its device destroyed;
// after the close it answers from what it holds, and posting or waiting on it
// answers 65542.
//
// Status changes reach the host as chosen with these identifiers of
// POS_SetDeviceParam on the device (a null value pointer gives 65795):
//   0x20010 uint32_t  mode: 0 off, 1 event, 2 message, 4 callback (others: 65795)
//   0x20011 int32_t   descriptor (pipe or socket) receiving message records; <= 0 none
//   0x20012 uint32_t  message number; 0 none
//   0x20013 int32_t   descriptor written as an event, normally an eventfd; <= 0 none
//   0x20014 TravekPrinterStatusCallback, given as a pointer to it
//   0x20015 void *    the callback's user value, given as a pointer to it
// Mode 1 writes one uint64_t 1; mode 2 a 24-byte record in host byte order
// (uint32_t message, uint32_t 0, uint64_t 0, uint64_t packed status); mode 4
// calls the callback on the library's receiver thread. The packed status is
// device status x 65536 + printer status. A descriptor that would block loses
// the signal (it is logged) instead of holding up the library.
class PROTO_TRAVEK_PRINTER_EXPORT TravekPrinterProtocolWrapper
{
public:
    TravekPrinterProtocolWrapper() {}
    TravekPrinterProtocolWrapper(const TravekPrinterProtocolWrapper &) {}
    TravekPrinterProtocolWrapper &operator=(const TravekPrinterProtocolWrapper &) { return *this; }
    TravekPrinterProtocolWrapper &operator=(TravekPrinterProtocolWrapper &&) { return *this; }

    static void *POS_CreateDeviceHandle(uint32_t transportType); // 1 RS-232, 3 TCP, else nullptr
    static uint32_t POS_DestroyDeviceHandle(void *device);
    static uint32_t POS_SetDeviceParam(void *deviceOrView, uint32_t id, void *value);
    static void *POS_OpenDevice(void *device);
    static uint32_t POS_CloseDevice(void *view);
    static void *POS_CreateRequest(void *view, std::string command);
    static uint32_t POS_PushRequestParam(void *request, const std::string &name, const std::string &value);
    static uint32_t POS_PostRequest(void *request, uint8_t mode);
    static uint32_t POS_WaitForRequestCompleted(void *request, uint32_t milliseconds);
    static uint32_t POS_GetRequestStatus(void *request);
    static uint32_t POS_GetResponseValue(void *request, std::string name, std::string &out);
    static uint32_t POS_DestroyRequest(void *request);
    static uint32_t POS_GetError(void *deviceOrView); // read and clear
    static std::string POS_GetErrorString(uint32_t code, std::string language); // "surkan_<lang>.lng"
    static void POS_SetDebugLevel(void *device, uint32_t flags);
    static void POS_SetDebugFileName(void *device, std::string name);
};
