# Pages per second of the report renderers, time and memory against pages. A
# timing main with size options; the smoke run uses small sizes.
add_executable(bench_pdfpages ${CMAKE_CURRENT_LIST_DIR}/PdfPagesBench.cpp ${CMAKE_CURRENT_LIST_DIR}/PdfFloor.cpp)
target_link_libraries(bench_pdfpages PRIVATE r7pdfrender Qt5::Widgets)
add_test(NAME bench_pdfpages_smoke COMMAND bench_pdfpages --lines 2000 --documents 100)
set_tests_properties(bench_pdfpages_smoke PROPERTIES LABELS "bench;r7pdfrender" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${R7_SANITIZER_ENV}")
