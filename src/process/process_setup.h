// What the filter settles about its own process before it reads a job: its
// standard descriptors, its signals and what the process list shows of its
// arguments.
#pragma once

// Puts /dev/null on a closed standard input or standard error, so that no
// file the filter opens later takes their place. A closed standard output
// gets /dev/null as well, so that nothing is written into a file opened in
// its place; the result is then false, and the job cannot be sent.
bool open_standard_descriptors();

// Puts back the default action of every signal the filter relies on and
// clears the blocked mask, whatever the process that started it left.
// Stop signals (SIGTERM, SIGINT, SIGHUP) keep their default action: the
// spool file has no name to remove and the counting child ends with the
// filter, so the filter ends by the signal, and the scheduler tells a
// cancelled job from a failed one. SIGPIPE is then ignored: a closed output
// becomes a write error rather than a silent death.
void prepare_signals();

// When the job's options (argv[5]) hold a secret: moves every argument into
// memory of the filter's own (argv then points there) and writes in their
// place, where the process list reads them, one line of the arguments with
// each secret's value as a mask of fixed length. The list then shows no
// secret's length; the rest of that memory is cleared.
void hide_secret_arguments(int argc, char* argv[]);
