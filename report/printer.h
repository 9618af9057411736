// The output channel beneath the reports: where a report's bytes go, opening and closing the
// channel, writing bytes, and what happens when the printer or a file fails.
//
// A channel is a handle: kPrinterHandle (4) for the printer (host/print/printer.h), a number from
// 5 on for a report file, kClosedHandle for none. The printer is never closed; while a report
// is open on it the device is in raw mode.
//
// The printer takes a printout (a print job: every byte from the first write until
// end_print_job) and reports every failure through the critical-error window for
// "PRN     ", with the printer's file or command on a line of its own and the reason after
// the device name: a write that fails, and at the end of the printout a command that failed
// or ended early, or a printer that took nothing for the stall time (15 s). Retry sends the
// printout again whole where the device keeps it (a command: nothing printed before is
// lost), or writes the rest; a stalled printer is given more time. Fail or Ignore hold for
// the rest of that printout, without asking again: Fail returns the error to each write
// (nothing more is printed), Ignore goes on as if the writes had succeeded. Abort ends the
// program. While the printer finishes, a notice names it after a moment; Esc or Ctrl-Esc
// stop the printout (the device drops it, a command is stopped), every other key typed is
// read and dropped, and Ctrl-C and the signals are answered as in a key wait. A printout
// still open when the program ends is dropped the same way, never finished as if whole.
// A printer setting that names one of the roster's own files (data, key, memo or dump file)
// is refused the same way, and nothing is written into it.
//
// Report files: the destination name is read when the report opens, trailing blanks removed;
// a leading "+" appends to the file (created when missing), otherwise the file is created or
// emptied. A leading "*" (footer left out at close) is not part of the name either. A file
// that cannot be opened, or is open already for another report, leaves the report on the
// printer with the error code set (the DOS error number, or 51 "FILE ALREADY OPEN").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/report.h"

namespace guild::report {

// The handle to keep in the report's control block. Sets the error code when the
// destination could not be used (the handle is then the printer's); leaves it alone otherwise.
std::uint16_t open_channel(Report& report);
// Writes `count` bytes: 0, or the error number (6 for a closed or unknown handle, 5 for a
// short write, the DOS error number of a failed write).
int write_bytes(std::uint16_t handle, const void* data, std::size_t count);
// Switches the printer back from raw mode when no other report holds it there, or closes a
// report file and takes it off the open-files list.
void close_channel(Report& report, std::uint16_t handle);

// Ends the printout on the printer and waits for the device to take it whole (see above);
// does nothing while a report is open on the printer. Closing a report that has a page
// footer does this; so does the program's end (which waits 2 s at most, and not at all for a
// printer that takes nothing, without asking).
void end_print_job();

// The stall time: how long a printer may take nothing before the operator is asked (tests).
void set_printer_stall_ms(int ms);

// The full path a report file name stands for (two names of one file give the same path).
std::string full_path(const std::string& name);

// Closes every report file without its footer and marks its report closed, switches the
// printer out of raw mode and ends the print job. Run by the shutdown steps.
void close_all_channels();

// Back to the start state, for tests: every channel forgotten (files closed), printer use
// count 0, no printout under way, the stall time 15 s.
void reset_channels();

}  // namespace guild::report
