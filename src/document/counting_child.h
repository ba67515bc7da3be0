// The rules every process that counts a document's pages lives by: the
// child that walks the page tree and the renderer alike.
#pragma once

#include <sys/types.h>

#include "document/count_limits.h"

// Makes this process, just forked from `filter`, a counting child: it ends
// with the filter, however the filter ends (killed with it when the filter
// dies; the parent check covers a filter that died before the request took
// hold). It handles signals as any process does, so it never touches the
// filter's spool file; its standard streams lead nowhere; and its CPU time
// is bounded of its own, as a backstop to the filter's wait.
void become_counting_child(pid_t filter, const CountLimits& limits);

// `fd` moved to a descriptor above the standard streams (and at least
// `lowest`), which a counting child points elsewhere.
int moved_above_standard_streams(int fd, int lowest = 3);
