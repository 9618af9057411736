// The signals of a job run without the screen: SIGINT, SIGTERM and SIGHUP ask the job to
// stop at its next safe point (a job reads stop_signal() between its steps), and SIGPIPE and
// SIGXFSZ are ignored, so that a closed output or a file past the size limit fails the write
// and the job says so instead of dying without a word.
#pragma once

namespace guild::host {

// Installs the handlers (without SA_RESTART, so a read waiting on a pipe returns).
void catch_job_signals();
// The signal that asked the job to stop, or 0.
int stop_signal();
// "Ctrl-C (SIGINT)", "SIGTERM", "SIGHUP".
const char* stop_signal_name(int signal);

}  // namespace guild::host
