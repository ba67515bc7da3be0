# ipptool test files that print a document, and running them with each
# step's result checked, for the suites that use real IPP clients. Needs
# fail (job_stream.sh).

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

# ipptool_said OUTPUT: the lines of ipptool's -tv report that say what went
# wrong, on one line.
ipptool_said() {
    grep -E 'FAIL|EXPECTED|GOT|status-code|status-message|Unable|ipptool:' <<<"$1" | head -n 8 | tr -s ' \n' ' '
}

# ipptool_run LABEL IPPTOOL_ARGUMENTS...: runs ipptool -tv with them; echoes
# its report. Fails, naming LABEL and what ipptool said, when ipptool does
# (a refused request, an unexpected status, no connection, a timeout).
ipptool_run() {
    local label="$1" output status
    shift
    output=$(ipptool -tv "$@" 2>&1)
    status=$?
    if [ "$status" -ne 0 ]; then
        fail "$label: ipptool failed with status $status: $(ipptool_said "$output")"
        return 1
    fi
    echo "$output"
}

# ipp_job LABEL IPPTOOL_ARGUMENTS...: runs a test that creates a job and
# displays its job-id (as write_print_test writes); echoes the job's id.
# Fails, naming LABEL, when ipptool does or names no job.
ipp_job() {
    local label="$1" output id
    shift
    output=$(ipptool_run "$label" "$@") || return 1
    id=$(sed -n 's/^ *job-id (integer) = //p' <<<"$output" | head -n 1)
    if ! [[ "$id" =~ ^[0-9]+$ ]]; then
        fail "$label: ipptool named no job: $(ipptool_said "$output")"
        return 1
    fi
    echo "$id"
}

# job_sheets_completed PRINTER_URI JOB_ID WORK_DIR: the job's
# job-media-sheets-completed, as root reads it. Fails, saying so, when it
# cannot be read.
job_sheets_completed() {
    local output sheets
    write_job_attributes_test "$3/sheets.test" "$2" root job-media-sheets-completed
    output=$(ipptool_run "job $2's job-media-sheets-completed" "$1" "$3/sheets.test") || return 1
    sheets=$(sed -n 's/^ *job-media-sheets-completed (integer) = //p' <<<"$output")
    if [ -z "$sheets" ]; then
        fail "job $2 has no job-media-sheets-completed: $(tr -s ' \n' ' ' <<<"$output")"
        return 1
    fi
    echo "$sheets"
}
