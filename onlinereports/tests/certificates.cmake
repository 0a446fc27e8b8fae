# The certificates report.
r7_add_report_test(tst_certificatesreport)

# openssl's certificates, cut out of CERT.DAT by fm's test tool, against the report.
find_program(R7_REPORTS_OPENSSL openssl)
find_program(R7_REPORTS_XXD xxd)
if(R7_REPORTS_OPENSSL AND R7_REPORTS_XXD AND TARGET fmtesttool)
    add_test(NAME fmreports_certificates_openssl
        COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/certificates_openssl.sh $<TARGET_FILE:fmreporttool>
            $<TARGET_FILE:fmtesttool>)
    set_tests_properties(fmreports_certificates_openssl PROPERTIES LABELS r7onlinereports TIMEOUT 120
        ENVIRONMENT "${R7_REPORT_SCRIPT_ENV}")
endif()
