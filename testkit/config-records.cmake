# Typed writers of the configuration-change records (VAT rates, currency,
# program update, address, schedule, QR codes).
target_sources(testkit PRIVATE ${CMAKE_CURRENT_LIST_DIR}/JournalConfigRecords.cpp)
