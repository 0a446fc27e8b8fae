# The document viewer: one stored document drawn as printed or as text, with
# steps through the list it was opened from.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/DocumentViewDialog.h
    ${CMAKE_CURRENT_LIST_DIR}/DocumentViewDialog.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS Qt5::Widgets r7onlinereports r7devcatalog)
# The sale-lines report (text, summary and CSV forms) the report worker runs,
# and the VAT and quantity texts it shares with the sale-line list.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/SaleLinesReport.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleLinesReport.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SaleLineTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/SaleLineTexts.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS r7pdfrender)
