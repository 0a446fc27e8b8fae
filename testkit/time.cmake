# Device times written independently of the readers, and a calendar oracle.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/FiscalTime.h
    ${CMAKE_CURRENT_LIST_DIR}/FiscalTime.cpp)
