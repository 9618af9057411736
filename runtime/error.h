// The single run-time error code, the message table, and the one way the program ends.
//
// Every operation that can fail sets the code (0 on success). Expected failures only set
// it; the rest halt (runtime/halt.h). The program always ends by throwing ProgramEnd from
// end_program(), so that main() runs the shutdown steps and restores the terminal on every
// exit path, and tests can catch the end and read its exit code.
#pragma once

#include <string>
#include <string_view>

namespace guild {

// Codes named by the layers above; the table in error.cpp holds the texts of 1..74 (73 and
// 74 are the outcomes of a save refused in a folder shared by several operators).
enum ErrorCode : int {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kInvalidHandle = 6,
  kInsufficientMemory = 8,
  kProcedureNotFound = 20,
  kFloatingPointError = 26,
  kFileMismatch = 27,
  kEntryNotFound = 30,
  kEntryNotAvailable = 31,
  kFileLocked = 32,
  kRecordNotAvailable = 33,
  kEndOfFile = 34,
  kRecordNotFound = 35,
  kInvalidDataFile = 36,
  kFileNotOpen = 37,
  kInvalidKeyFile = 38,
  kTooManyKeys = 39,
  kDuplicateKey = 40,
  kInvalidKeyDeclaration = 42,
  kRecordHeld = 43,
  kInvalidFilename = 45,
  kKeyFileMustBeRebuilt = 46,
  kInvalidRecordDeclaration = 47,
  kFileAlreadyOpen = 51,
  kNoCreateAttribute = 54,
  kNoOpenScreen = 58,
  kInvalidMemoFile = 60,
  kSharingViolation = 64,
  kInvalidFileExtension = 66,
  kFileOpenedReadOnly = 67,
  kNormalEnd = 69,
  kUserAbortedByBreak = 70,
  kCriticalErrorAbort = 71,
  kRunTimeHalt = 72,
  kChangedByOther = 73,
  kDeletedByOther = 74,
};

int error_code();
void set_error_code(int code);
// The message of the current code: "" for 0, the table text for 1..74, else "UNKNOWN ERROR".
std::string error_text();
// The same rule for any code (codes 1000 and above are not special here; halt() shows
// "** INTERNAL ERROR **" for them).
std::string error_text_of(int code);

// The DOS error number of the last failed host call (the file layer sets it from errno),
// and the extended error (32 for a sharing violation).
int last_dos_error();
int last_dos_extended_error();
void set_dos_error(int dos_error, int extended_error);

// Thrown by end_program(); caught only by main() and by tests.
struct ProgramEnd {
  int exit_code;
};

// Runs nothing itself: unwinds to main(), which runs the shutdown steps and exits.
[[noreturn]] void end_program(int exit_code);

}  // namespace guild
