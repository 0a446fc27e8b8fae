# Fiscal-memory files: record bodies, CERT.DAT, the index, sale and ticket files.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FmRecords.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FmFiles.cpp)
