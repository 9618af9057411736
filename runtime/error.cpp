/*
 * Keeps the program's error state in three plain integers and turns codes into message texts. The
 * run-time code and the pair of DOS numbers are separate: setting one leaves the other as it was,
 * and reading clears neither, so a value stands until the next set call. Ending the program is an
 * exception that carries only the exit code, so a caller that wants an error code to outlast it
 * sets that code first.
 */
#include "runtime/error.h"

#include <array>

namespace guild {
namespace {

int g_error_code = 0;
int g_dos_error = 0;
int g_dos_extended = 0;

// The position in the table is the error code, so the empty text at 28 must stay to keep 29 and
// later in place. An entry short of 75 would still compile but leave a null pointer at the end,
// which cannot become a std::string.
constexpr std::array<const char*, 75> kMessages = {
    "",
    "INVALID FUNCTION NUMBER",
    "FILE NOT FOUND",
    "PATH NOT FOUND",
    "TOO MANY OPEN FILES",
    "ACCESS DENIED",
    "INVALID HANDLE",
    "MEMORY CORRUPTED",
    "INSUFFICIENT MEMORY",
    "INVALID MEMORY BLOCK ADDRESS",
    "INVALID ENVIRONMENT",
    "INVALID FORMAT",
    "INVALID ACCESS CODE",
    "INVALID DATA",
    "UNKNOWN DOS ERROR",
    "INVALID DRIVE",
    "CAN'T DELETE CURRENT DIRECTORY",
    "NOT SAME DEVICE",
    "NO MORE FILES",
    "MODULE NOT FOUND",
    "PROCEDURE OR FUNCTION NOT FOUND",
    "SUBSCRIPT OUT OF RANGE",
    "INCORRECT NUMBER OF PARAMETERS",
    "DEFINED AS FUNCTION IN BINARY MODULE",
    "DEFINED AS PROCEDURE IN BINARY MODULE",
    "EXTERNAL PARAMETER NOT PASSED",
    "FLOATING POINT EXCEPTION ERROR",
    "DATA FILE DOES NOT MATCH PROGRAM",
    "",
    "RETURN LOCATION WOULD BE OVERLAID",
    "ENTRY NOT FOUND",
    "ENTRY NOT AVAILABLE",
    "FILE IS ALREADY LOCKED",
    "RECORD NOT AVAILABLE",
    "END OF FILE",
    "RECORD NOT FOUND",
    "INVALID DATA FILE",
    "FILE NOT OPEN",
    "INVALID KEY FILE",
    "TOO MANY KEYS",
    "CREATES DUPLICATE KEY",
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",
    "INVALID KEY DECLARATION",
    "RECORD IS ALREADY HELD",
    "INVALID KORVENT PROGRAM",
    "INVALID FILENAME",
    "KEY FILE MUST BE REBUILT",
    "INVALID RECORD DECLARATION",
    ".SYM FILE NOT FOUND",
    "UNABLE TO LOG TRANSACTION",
    "MISSING RETURN",
    "FILE ALREADY OPEN",
    " HAS COMPILE ERRORS",
    "INVALID KORVENT FILE",
    "NO CREATE ATTRIBUTE",
    "FILE MUST BE SHARED",
    "KEY AND FILE MISMATCH",
    "EXTERNAL PARAMETER TYPE MISMATCH",
    "NO OPEN SCREEN",
    "LOGOUT ALREADY ACTIVE",
    "INVALID MEMO FILE",
    "EXTERNAL PARAMETER EXPECTED",
    "ASK/ACCEPT IN IDLE PROCEDURE",
    "EXCLUSIVE ACCESS REQUIRED",
    "SHARING VIOLATION",
    "UNABLE TO ROLLBACK TRANSACTION",
    "INVALID FILE EXTENSION",
    "FILE OPENED READ-ONLY",
    "VIRTUAL MEMORY ERROR",
    "NORMAL END OF PROGRAM",
    "USER ABORTED BY CONTROL BREAK",
    "CRITICAL ERROR ABORT",
    "RUN TIME HALT",
    "RECORD WAS CHANGED BY ANOTHER OPERATOR",
    "RECORD WAS DELETED BY ANOTHER OPERATOR",
};

}  // namespace

int error_code() {
  return g_error_code;
}
void set_error_code(int code) {
  g_error_code = code;
}

// Both bounds are checked before indexing: 51 gives "FILE ALREADY OPEN", while -1 and 75 give
// "UNKNOWN ERROR".
std::string error_text_of(int code) {
  if (code >= 0 && code < static_cast<int>(kMessages.size())) return kMessages[code];
  return "UNKNOWN ERROR";
}
std::string error_text() {
  return error_text_of(g_error_code);
}

int last_dos_error() {
  return g_dos_error;
}
int last_dos_extended_error() {
  return g_dos_extended;
}
void set_dos_error(int dos_error, int extended_error) {
  g_dos_error = dos_error;
  g_dos_extended = extended_error;
}

// Unwinding runs the destructors on the way; on Abort in critical_error() this is what clears its
// showing mark.
void end_program(int exit_code) {
  throw ProgramEnd{exit_code};
}

}  // namespace guild
