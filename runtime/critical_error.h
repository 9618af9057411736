// The critical-error window: a failing disk or device operation asks the operator whether to
// retry it, ignore the failure, fail the operation or abort the program.
//
// The printer and file layers call critical_error() where DOS would have called its
// critical-error handler, and act on the answer.
#pragma once

#include <string>

namespace guild {

struct CriticalError {
  enum class Device {
    kDisk,       // a disk read or write failed
    kCharacter,  // a character device (the printer) failed
    kFat,        // the memory image of a file allocation table is damaged
  };
  Device device = Device::kCharacter;
  char drive = 'A';         // kDisk: the drive letter
  bool writing = false;     // kDisk: the failing operation was a write
  std::string device_name;  // kCharacter: the device's 8-character name ("PRN     ")
  // kCharacter: what the device stands for on this machine (the printer's file path or
  // command), shown on a line of its own above the device, and why it failed, shown after
  // the device's name. Either may be empty.
  std::string target;
  std::string reason;
  // The DOS error type: 0 write-protected, 2 not ready, 4 CRC, 8 sector not found, 9 out of
  // paper, anything else a general failure.
  int type = 12;
};

// The answers, numbered as DOS numbered them. Abort never comes back: it ends the program
// with error code 71 and exit code 0.
enum CriticalAnswer : int {
  kCriticalIgnore = 0,
  kCriticalRetry = 1,
  kCriticalFail = 3,
};

int critical_error(const CriticalError& failure);
bool critical_error_showing();

}  // namespace guild
