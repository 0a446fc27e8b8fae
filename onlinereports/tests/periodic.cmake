# The periodic report, its selection and daily-report printing.
r7_add_report_test(tst_periodselection)
