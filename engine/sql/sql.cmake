# The asynchronous SQL layer: one thread per named connection, queries that
# stream their rows to the GUI thread, and the table model over them; the
# statements of the lists and reports and the walk over their result rows.
find_package(SQLite3 REQUIRED) # the same libsqlite3 as Qt's QSQLITE driver, for the progress handler
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/MSqlDatabase.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlDatabase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQuery.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQuery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQueryModel.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQueryModel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlConnectionRegistry_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlConnectionRegistry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlThread_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlThread.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQueryWorker_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQueryWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlQueryState_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlChunk_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlChunk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/MSqlRows_p.h
    ${CMAKE_CURRENT_LIST_DIR}/MSqlRows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ListStatements.h
    ${CMAKE_CURRENT_LIST_DIR}/ListStatements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ReportStatements.h
    ${CMAKE_CURRENT_LIST_DIR}/ReportStatements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ResultRowWalk.h
    ${CMAKE_CURRENT_LIST_DIR}/ResultRowWalk.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Sql)
list(APPEND R7KENGINE_PRIVATE_LIBS SQLite::SQLite3 tracelog Threads::Threads)
