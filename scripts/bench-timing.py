#!/usr/bin/env python3
# Timings for scripts/bench that hyperfine cannot take.
#   first-line RUNS TIMEOUT MEMORY_MIB DOC COMMAND: runs COMMAND as the
#     filter runs its renderer (the document on descriptor 3, an environment
#     of TMPDIR alone, in a scratch folder of its own, under a data ceiling
#     of MEMORY_MIB) and prints the median seconds to its first page drawn
#     (the line "qvpdf-drawn 1") and that line; or "none" and why, where that line did not
#     come within TIMEOUT seconds (it is then stopped) or it ended first.
#   job RUNS COMMAND...: runs a job, its output read as fast as it comes,
#     and prints the median seconds to the first byte of its output and to
#     its exit.
import os
import resource
import select
import shlex
import subprocess
import sys
import tempfile
import time


def median(values):
    ordered, middle = sorted(values), len(values) // 2
    return ordered[middle] if len(values) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def first_line(runs, timeout, memory_mib, doc, command):
    times, line, why = [], b"", ""
    for _ in range(int(runs)):
        with tempfile.TemporaryDirectory() as scratch, open(doc, "rb") as document:
            def setup():
                # The document as descriptor 3, inherited across exec.
                if document.fileno() == 3:
                    os.set_inheritable(3, True)
                else:
                    os.dup2(document.fileno(), 3)
                ceiling = int(memory_mib) << 20
                resource.setrlimit(resource.RLIMIT_DATA, (ceiling, ceiling))

            began = time.monotonic()
            gs = subprocess.Popen(shlex.split(command), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  cwd=scratch, env={"TMPDIR": scratch}, preexec_fn=setup, close_fds=False)
            got, said, found = b"", [], None
            while found is None:
                left = began + float(timeout) - time.monotonic()
                if left <= 0 or not select.select([gs.stdout], [], [], left)[0]:
                    break
                more = os.read(gs.stdout.fileno(), 4096)
                if not more:
                    break
                got += more
                # gs may print messages of its own on its output before it.
                while b"\n" in got and found is None:
                    text, got = got.split(b"\n", 1)
                    if text.startswith(b"qvpdf-drawn "):
                        found = text
                    elif text.strip(b" *"):
                        said.append(text.strip(b" *").decode(errors="replace"))
            took = time.monotonic() - began
            ended = gs.poll() is not None
            gs.kill()
            gs.wait()
            if found is not None:
                times.append(took)
                line = found
            else:
                said += [text.strip() for text in gs.stderr.read().decode(errors="replace").split("\n") if text.strip()]
                why = "no page drawn in %.1f s, %s%s" % (
                    took, "it ended" if ended else "stopped", "; it said: " + said[0] if said else "")
            gs.stdout.close()
            gs.stderr.close()
        if not times:
            break
    if times:
        print("%.6f\t%s" % (median(times), line.decode(errors="replace")))
    else:
        print("none\t%s" % why)


def job(runs, *command):
    first, ended = [], []
    for _ in range(int(runs)):
        began = time.monotonic()
        run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        first_byte = None
        while True:
            more = os.read(run.stdout.fileno(), 1 << 20)
            if first_byte is None:
                first_byte = time.monotonic() - began
            if not more:
                break
        run.wait()
        ended.append(time.monotonic() - began)
        first.append(first_byte)
        run.stdout.close()
    print("%.6f\t%.6f" % (median(first), median(ended)))


{"first-line": first_line, "job": job}[sys.argv[1]](*sys.argv[2:])
