# Journal documents: the summary derived after parsing, the fiscalisation
# record, long text chains and daily reports.
list(APPEND R7PROTMEM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/R7ProtMemFileSummary.cpp)
