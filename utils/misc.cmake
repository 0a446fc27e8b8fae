# Small utilities: display texts, the device date-time, the Mazovia codec,
# the host-bound text cipher, the console signal bridge and the crash writer.
list(APPEND R7UTILS_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/CivilCalendar.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Utils.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TravekDateTime.h
    ${CMAKE_CURRENT_LIST_DIR}/TravekDateTime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QMazoviaTextCodec.h
    ${CMAKE_CURRENT_LIST_DIR}/QMazoviaTextCodec.cpp
    ${CMAKE_CURRENT_LIST_DIR}/QAes.h
    ${CMAKE_CURRENT_LIST_DIR}/QAes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleSignalHandler.h
    ${CMAKE_CURRENT_LIST_DIR}/ConsoleSignalHandler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DumpGenerator.h
    ${CMAKE_CURRENT_LIST_DIR}/DumpGenerator.cpp)
list(APPEND R7UTILS_PRIVATE_LIBS mbedcrypto)
# Both signal handlers keep the handlers they replaced in a file-local
# g_previous: the two files can not share a unity batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/DumpGenerator.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
