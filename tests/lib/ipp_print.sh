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
