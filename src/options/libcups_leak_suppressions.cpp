// Linked into sanitizer builds only. libcups 2.4 builds a PPD cache when
// cupsMarkOptions maps standard options (media, sides) and ppdClose does
// not free all of it: a few dozen bytes once per job, not ours to fix.
// libcups has no frame pointers, so allocation stacks are taken the slow
// way; otherwise they stop inside libcups before naming the culprit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_ppdCacheCreateWithPPD\n";
}

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

// The suppressed leak is expected: its summary would only add lines to
// the job log.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
