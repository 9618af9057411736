// The signals a full-screen program must answer, and the state their handlers share with the
// terminal: break (SIGINT), terminate, hang-up, suspend and resume, resize, and crashes.
//
// Every signal whose default action ends the process ends the roster through the shutdown
// steps: the handler only sets the terminate flag and wakes the key wait, so no write is cut
// in the middle and the terminal, the files and the dump are given back in order (SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1 and the rest, the real-time signals too). Signals that report a
// fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) cannot go back to the
// program: their handler gives the terminal back at once, on its own stack, and raises the
// signal again, so the process ends as it would have, core dump included; a SIGBUS from a
// read through a mapped file names the file first (file.h). SIGPIPE and
// SIGXFSZ are ignored: the failed write reports them.
//
// The terminal is given back from a handler with one precomputed string and one tcsetattr(),
// both async-signal-safe; the terminal sets them up before it takes raw mode.
#pragma once

#include <termios.h>

#include <string_view>

namespace guild::host::signals {

// Creates the wake-up pipe and installs the handlers; false (errno set) when the pipe cannot
// be made. remove() puts the previous handlers back and closes the pipe.
bool install();
void remove();

// The terminal the handlers give back: its descriptor (-1: none), the settings to put back,
// and the bytes that end every mode the program turned on (cut to 256 bytes).
void set_terminal(int fd, const termios& saved);
void set_restore_bytes(std::string_view bytes);
// Raw mode and the program's modes are in force (set after taking them, cleared on restore).
void set_taken();
bool taken();
// Gives the terminal back, once: the restore bytes, then the saved settings. Async-signal-safe.
void restore_terminal();

// Whether a stop (Ctrl-Z, SIGTSTP) can stop the program: only in a process group a shell with
// job control can continue. Started from a script without job control the kernel would
// discard the stop, so the terminal is then not given back at all. Looked at again by each
// call; SIGTSTP's handler uses the last answer.
bool can_stop();

// The terminal is gone (SIGHUP, end of input, a failed write): nothing more is written to it.
bool hung_up();
void set_hung_up();

// What came in by signal since the last look (each read and cleared).
bool take_woken();  // a break or terminate request arrived by signal
bool take_resized();
bool take_resumed();  // back from a stop: the terminal must be taken again
bool resize_pending();
bool resume_pending();

// The read end of the pipe a handler writes a byte to, so a poll() for keys wakes up; and
// the call that empties it.
int wake_fd();
void drain_wake();

}  // namespace guild::host::signals
