// The rules every process that counts a document's pages lives by: the
// child that walks the page tree, the renderer and the budget's holder.
#pragma once

#include <sys/types.h>

#include <cstdint>

// Makes this process, just forked from `filter`, a counting child: it ends
// with the filter, however the filter ends (`death_signal` is sent to it when
// the filter dies; the parent check covers a filter that died before the
// request took hold). It handles signals as any process does, so it never
// touches the filter's spool file; its standard streams lead nowhere.
void become_counting_child(pid_t filter, int death_signal = 9);

// Bounds the CPU time of this process, as a backstop to the filter's wait
// of `seconds` for it.
void limit_cpu_time(std::uint32_t seconds);

// `fd` moved to a descriptor above the standard streams (and at least
// `lowest`), which a counting child points elsewhere.
int moved_above_standard_streams(int fd, int lowest = 3);
