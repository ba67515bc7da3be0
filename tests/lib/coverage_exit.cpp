// Coverage builds only (scripts/coverage): the counting child and the
// signal handler end with _exit, which skips the atexit hook that writes a
// process's line counts. Linked with --wrap=_exit, every _exit writes them
// first, so the report shows what those processes ran.
#include <cstdlib>

extern "C" {
void __gcov_dump();
[[noreturn]] void __real__exit(int status);

[[noreturn]] void __wrap__exit(int status) {
    __gcov_dump();
    __real__exit(status);
}
}
