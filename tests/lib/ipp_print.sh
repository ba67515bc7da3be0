# ipptool test files that print a document, for the suites that use real
# IPP clients.

# write_print_test FILE OPERATION_LINES JOB_LINES: a Print-Job of the file that
# ipptool is given (-f), as user root with the job name "same", showing the
# job's id.
write_print_test() {
    cat > "$1" <<TEST
{
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR name requesting-user-name root
  ATTR name job-name same
  ATTR mimeMediaType document-format application/pdf
  $2
  GROUP job-attributes-tag
  $3
  STATUS successful-ok
  DISPLAY job-id
  FILE \$filename
}
TEST
}

# write_job_attributes_test FILE JOB_ID USER ATTRIBUTES: a Get-Job-Attributes
# of the job as USER, asking for ATTRIBUTES (a keyword list, or all).
write_job_attributes_test() {
    cat > "$1" <<TEST
{
  OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $2
  ATTR name requesting-user-name $3
  ATTR keyword requested-attributes $4
  STATUS successful-ok
}
TEST
}

# job_sheets_completed PRINTER_URI JOB_ID WORK_DIR: the job's
# job-media-sheets-completed, as root reads it.
job_sheets_completed() {
    write_job_attributes_test "$3/sheets.test" "$2" root job-media-sheets-completed
    ipptool -tv "$1" "$3/sheets.test" | sed -n 's/^ *job-media-sheets-completed (integer) = //p'
}
