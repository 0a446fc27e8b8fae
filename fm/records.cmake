# Fiscal-memory records, their names and the certificate store.
list(APPEND R7FM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7fm.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmCertificatesDatabase.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmCertificatesDatabase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmIo.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmIo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmText.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordBase.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordBase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordString.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordString.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordService.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordService.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordReadOnly.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordReadOnly.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordUpdateFailed.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordUpdateFailed.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordClearRam.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordClearRam.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordProtMemChange.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordProtMemChange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordKeyReplace.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordKeyReplace.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordDateChange.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordDateChange.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordFirmwareUpdate.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordFirmwareUpdate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordAddress.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordAddress.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordPTU.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordPTU.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordFiscalize.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordFiscalize.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordDaily.h
    ${CMAKE_CURRENT_LIST_DIR}/R7fmRecordDaily.cpp)
list(APPEND R7FM_PUBLIC_LIBS r7utils r7devcatalog)
list(APPEND R7FM_PRIVATE_LIBS tracelog r7bcdcore)
