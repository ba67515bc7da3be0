// The package's backend as a process: hides the job's secret options from
// the process list at once, then becomes the real backend that its device
// URI names ("qvpdf:/socket://printer:9100"), started as the scheduler
// would start it and with the job's options without their secrets.
#pragma once

// The backend's main. Run with no arguments (device discovery) it lists no
// device: its URIs are made by hand from a real one.
int run_backend(int argc, char* argv[]);
