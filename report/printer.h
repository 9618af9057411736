// The output channel beneath the reports: where a report's bytes go, opening and closing the
// channel, writing bytes, and what happens when the printer or a file fails.
//
// A channel is a handle: kPrinterHandle (4) for the printer (host/printer.h), a number from
// 5 on for a report file, kClosedHandle for none. The printer is never closed; while a report
// is open on it the device is in raw mode. A write to the printer that fails brings up the
// critical-error window for "PRN     ": Retry writes the rest again, Ignore goes on as if it
// had succeeded, Fail returns the error to the report, Abort ends the program.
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

// Ends the print job on the printer device, so that a pipe command sees the end of its
// input; does nothing while a report is open on the printer. Closing a report that has a
// page footer does this; so does the program's end.
void end_print_job();

// The full path a report file name stands for (two names of one file give the same path).
std::string full_path(const std::string& name);

// Closes every report file without its footer and marks its report closed, switches the
// printer out of raw mode and ends the print job. Run by the shutdown steps.
void close_all_channels();

// Back to the start state, for tests: every channel forgotten (files closed), printer use
// count 0.
void reset_channels();

}  // namespace guild::report
