// G_OPENFILES: opens the member file and the organization file at start-up, creating a
// file that does not exist yet and rebuilding the key files of a file whose key files are
// missing, with the file's name on the bottom row while it works. Any other failure leaves
// only the way out of the program-stop window.
#include <string>

#include "app/file_declarations.h"
#include "files/file_set.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/halt.h"
#include "runtime/long_work.h"
#include "runtime/procedures.h"
#include "runtime/program_stop.h"
#include "runtime/settings.h"
#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::app {
namespace {

constexpr int kStatusRow = 25;
constexpr int kColumn = 1;
constexpr int kWidth = 80;

// The stop window until the operator ends the program. With the window switched off (the C
// start-up option) it would return at once for ever: the program halts with the code and the
// file's name instead.
[[noreturn]] void stop_for_ever(files::FileDecl& file, const std::string& prefix) {
  const int code = error_code();
  const std::string text = concatenate(prefix, error_text());
  if (startup_settings().stop_suppressed) {
    std::string full;
    files::full_file_name(file.name, full);
    halt(full, code);
  }
  for (;;) stop(text);
}

void open_one(files::FileDecl& file, const char* name, const char* rebuilding, const char* prefix) {
  screen::show(Value::of_text(center(concatenate("OPENING FILE: ", name), kWidth)), kStatusRow,
               kColumn);
  long_work::show_now();
  files::open(file);
  // The files may be written but nothing made beside them: the first change would halt
  // making its write-ahead log, the member typed lost. Said now, in plain words.
  if (clip(error_text()).empty() && !files::folder_takes_new_files(file)) {
    std::string full;
    files::full_file_name(file.name, full);
    if (startup_settings().stop_suppressed)
      halt(full + " :NO FILE CAN BE MADE IN ITS FOLDER", kAccessDenied);
    for (;;) stop(concatenate(prefix, "NO FILE CAN BE MADE IN THE DATA FOLDER (IT IS READ-ONLY)"));
  }
  if (clip(error_text()).empty()) return;
  switch (error_code()) {
    case kKeyFileMustBeRebuilt:
      screen::set_colour(0, 7);
      screen::show(Value::of_text(center(rebuilding, kWidth)), kStatusRow, kColumn);
      long_work::show_now();
      files::build(file);
      screen::set_colour(7, 0);
      screen::blank(kStatusRow, kColumn, 1, kWidth);
      break;
    case kFileNotFound:
      // A missing data file is created. When the data file is there with records and the
      // 2 came from its memo file, creating would lose the members: stop instead.
      if (files::data_file_holds_records(file)) stop_for_ever(file, prefix);
      files::create(file);
      break;
    default:
      stop_for_ever(file, prefix);
  }
}

}  // namespace

void G_OPENFILES() {
  open_one(GUILD(), "GUILD", "REBUILDING KEY FILES FOR GUILD", "GUILD: ");
  open_one(ORGANZTN(), "ORGANZTN", "REBUILDING KEY FILES FOR ORGANZTN", "ORGANZTN: ");
  screen::blank();
}

GUILD_PROCEDURE("GUILD", G_OPENFILES);

}  // namespace guild::app
