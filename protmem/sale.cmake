# Journal records of sale documents: headers, lines, payments, totals, VAT
# summaries and invoice data.
list(APPEND R7PROTMEM_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/R7ProtMemFileSale.cpp)
