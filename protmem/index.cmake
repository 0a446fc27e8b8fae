list(APPEND R7PROTMEM_SOURCES ${CMAKE_CURRENT_LIST_DIR}/R7ProtMem.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ProtMemRows.h ${CMAKE_CURRENT_LIST_DIR}/R7ProtMemRows.cpp)
list(APPEND R7PROTMEM_PRIVATE_LIBS tracelog)
list(APPEND R7PROTMEM_PRIVATE_LIBS Qt5::Sql)
# The same libsqlite3 as Qt's QSQLITE driver: a writer asks the connection
# whether SQLite still holds its transaction open.
find_package(SQLite3 REQUIRED)
list(APPEND R7PROTMEM_PRIVATE_LIBS SQLite::SQLite3)
