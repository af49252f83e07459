#!/usr/bin/env bash
# Runs every test of a sanitizer build (`make sanitize`) through scripts/test.sh with the sanitizer's
# options set, then lists the tests that were skipped, with their reasons, and the sanitizer reports.
#
#     sanitize.sh address|thread <build dir>
#
# Every process of the project writes its reports to a folder of the build directory instead of its
# standard error: the test programs fail on theirs as well, but the program that the end-to-end tests
# drive, the PDF reader it starts and the notification server have no exit status that a test reads, so
# a report from any of them fails the run here. The suppressions (scripts/sanitizers/) name only
# libraries of the system; what the project's own code does is never suppressed.
set -euo pipefail
sanitizer=$1
build_dir=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
reports=$build_dir/sanitizer-reports
results=$build_dir/sanitize-results.xml
rm -rf "$reports" "$results"
mkdir -p "$reports"

case "$sanitizer" in
  address)
    # Undefined behaviour halts as memory errors do; the build recovers from neither. GCC's runtime
    # writes UBSan's reports to standard error whatever log_path says; the halt fails the test.
    export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="suppressions=$here/sanitizers/ubsan.supp:print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
    export LSAN_OPTIONS="suppressions=$here/sanitizers/lsan.supp:print_suppressions=0"
    ;;
  thread)
    # Every race a process meets is reported, and the process ends with a failing status.
    export TSAN_OPTIONS="suppressions=$here/sanitizers/tsan.supp:print_suppressions=0:second_deadlock_stack=1:history_size=4:log_path=$reports/tsan"
    ;;
  *)
    echo "sanitize: the sanitizer is address or thread, not '$sanitizer'" >&2
    exit 2
    ;;
esac

status=0
KESTRUNE_TEST_RESULTS="$results" "$here/test.sh" "$build_dir" || status=$?

# The skipped tests with the reason each gives: a GoogleTest skip prints it below its "Skipped" line,
# a CTest skip as its output.
if [ -f "$results" ]; then
  awk '
    function unescape(text) {
      gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text)
      gsub(/&apos;/, "\047", text); gsub(/&amp;/, "\\&", text)
      return text
    }
    /<testcase / { match($0, /name="[^"]*"/); name = unescape(substr($0, RSTART + 6, RLENGTH - 7))
                   skipped = 0; capturing = 0; reason = ""; first = ""; after_skip = 0 }
    /<skipped / { skipped = 1 }
    {
      line = $0
      if (sub(/.*<system-out>/, "", line)) capturing = 1
      if (capturing) {
        done = sub(/<\/system-out>.*/, "", line)
        text = unescape(line)
        if (after_skip && (text == "" || text ~ /^\[  SKIPPED \]/)) after_skip = 0
        else if (after_skip) reason = reason (reason == "" ? "" : " ") text
        if (text ~ /: Skipped$/) after_skip = 1
        if (first == "" && text != "" && text !~ /^Running main\(\)/ && text !~ /^(Note:|\[)/) first = text
        if (done) capturing = 0
      }
    }
    /<\/testcase>/ { if (skipped) { count++; print "  " name ": " (reason != "" ? reason : first) } }
    END { if (count) print "sanitize: " count " tests skipped under this sanitizer (above, with their reasons)" }
  ' "$results"
fi

if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "==== $(basename "$report")"
    cat "$report"
  done
  echo "sanitize: the $sanitizer sanitizer reported the problems above (also in $reports)" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
