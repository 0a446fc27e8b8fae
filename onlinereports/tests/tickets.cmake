# The reduced-fare tickets report.
r7_add_report_test(tst_ticketsreport)
