#pragma once

#include <QString>
#include <QVector>

#include <cstdint>

class QLibrary;

// The maker's serial service library, loaded at run time for FSP transport
// kind 0: every function is extern "C" and answers a 32-bit integer.
#pragma pack(push, 1)
struct ServiceReply
{
    uint8_t flags;    // 0x2: the last chunk
    const char *text; // hexadecimal text, or null
};
#pragma pack(pop)
static_assert(sizeof(ServiceReply) == 9, "the library writes the record without a gap");

extern "C" {
typedef int32_t (*ServiceTimeoutCallback)(void);
typedef int32_t (*PortOpenFn)(const char *port, uint32_t settings);
typedef int32_t (*PortVoidFn)(void);
typedef int32_t (*PortSetBaudRateFn)(uint32_t baud);
typedef int32_t (*DataExchangeFn)(uint8_t channel, uint8_t mode, const char *text, ServiceReply *reply);
typedef int32_t (*StatusFn)(uint8_t *block);
typedef int32_t (*LbsermFn)(uint8_t mode);
typedef int32_t (*SetTimeoutDialogFn)(ServiceTimeoutCallback callback);
}

// The loaded library and its ten functions, owned by the session.
struct ServiceLibraryHolder
{
    ServiceLibraryHolder() = default;
    ~ServiceLibraryHolder();
    ServiceLibraryHolder(const ServiceLibraryHolder &) = delete;
    ServiceLibraryHolder &operator=(const ServiceLibraryHolder &) = delete;

    QLibrary *library = nullptr;
    PortOpenFn Port_Open = nullptr;
    PortSetBaudRateFn Port_SetBaudRate = nullptr;
    PortVoidFn Port_Close = nullptr;
    PortVoidFn Port_LoggingStart = nullptr;
    PortVoidFn Port_LoggingStop = nullptr;
    DataExchangeFn LBSVCDATAXCHNG = nullptr;
    StatusFn GetStatus_CashRegister = nullptr;
    StatusFn GetStatus_Printer = nullptr;
    LbsermFn LBSERM = nullptr;
    SetTimeoutDialogFn SetTimeoutDialogFunc = nullptr;
};

// One function to look up and the slot that receives its address.
struct ImportTableItem
{
    QString name;
    void **slot = nullptr;
};

// The import table over a holder's slots, in the library's order.
QVector<ImportTableItem> serviceImportTable(ServiceLibraryHolder &holder);

// Loads the library from an absolute path and resolves every item; null (and
// nothing left loaded) when the path is relative, loading fails or a name is missing.
QLibrary *LoadSelectedLibrary(const QString &file, QVector<ImportTableItem> &items);

namespace r7fsp {

// The settings word of Port_Open from "port,baud,data bits,parity,stop bits,flow".
struct SerialSettings
{
    QString port;
    uint32_t word = 0;
};
SerialSettings parseSerialSettings(const QString &text);

} // namespace r7fsp
