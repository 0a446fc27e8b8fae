# The sale-line filter over any field values, the product name included.
r7_add_fuzz_target(NAME fuzz_sale_filter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SaleFilterFuzz.cpp
    LIBS r7kengine testkit Qt5::Sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_sale_filter)
