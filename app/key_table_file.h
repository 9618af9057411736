// A file read in the order of one of its keys, as the scrolling tables of the browses and of
// the organization list see it.
#pragma once

#include <cstdint>

#include "files/declaration.h"
#include "files/record_ops.h"
#include "screen/scroll_table.h"

namespace guild::app {

class KeyTableFile : public screen::TableFile {
 public:
  // `clear` blanks the file's record buffer (clear_guild_record, clear_organztn_record).
  KeyTableFile(files::FileDecl& file, int key_number, void (*clear)())
      : file_(file), key_number_(key_number), clear_(clear) {}

  bool at_end() override;
  bool at_start() override;
  bool next() override;
  bool previous() override;
  void to_start() override;
  void to_end() override;
  void to_key(std::int32_t record) override;
  std::int32_t pointer() override;
  void clear_record() override;

  files::Key key() const { return files::key_of(file_, key_number_); }

 private:
  files::FileDecl& file_;
  int key_number_;
  void (*clear_)();
};

}  // namespace guild::app
