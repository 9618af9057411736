/*
 * Passes the scrolling table's moves to the file layer for one file and one key; a read counts as
 * successful when it leaves the error code at zero.
 */
#include "app/key_table_file.h"

#include "runtime/error.h"

namespace guild::app {

bool KeyTableFile::at_end() {
  return files::eof(file_) != 0;
}
bool KeyTableFile::at_start() {
  return files::bof(file_) != 0;
}

bool KeyTableFile::next() {
  files::next(file_);
  return error_code() == 0;
}

bool KeyTableFile::previous() {
  files::previous(file_);
  return error_code() == 0;
}

void KeyTableFile::to_start() {
  files::set(key());
}
void KeyTableFile::to_end() {
  files::set(key());
}

void KeyTableFile::to_key(std::int32_t record) {
  // Record 0 stands for no particular record, so the key alone sets the position.
  if (record == 0) {
    files::set(key(), key());
  } else {
    files::set(key(), key(), record);
  }
}

std::int32_t KeyTableFile::pointer() {
  return files::pointer(file_);
}
void KeyTableFile::clear_record() {
  clear_();
}

}  // namespace guild::app
