// Pieces of the tests of several operators on one folder: a folder set up for sharing with
// members in it, and a second operator in the same process (a second declaration of the same
// file, with buffers of its own: its own open file descriptions, whose locks exclude the
// first one's as another program's would).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "files/open_file.h"
#include "files/record_test_support.h"
#include "files/shared_access.h"
#include "files/shared_folder.h"

namespace guild::files::sharedtest {

using namespace recordtest;

struct Operator {
  FileDecl decl;
  std::vector<std::uint8_t> record;
  std::vector<std::uint8_t> memo;
  explicit Operator(const FileDecl& of)
      : decl(of), record(of.record_size, ' '), memo(of.memo_size, ' ') {
    decl.record = record.data();
    decl.memo = memo.empty() ? nullptr : memo.data();
  }
  Operator(const Operator&) = delete;
  Operator& operator=(const Operator&) = delete;

  app::GuildRecord& guild() { return *reinterpret_cast<app::GuildRecord*>(record.data()); }
  std::string last() const { return clipped(record.data(), 20); }
  void set_last(const std::string& last) { fill(record.data(), 20, last); }
  std::string memo_text() const {
    return std::string(reinterpret_cast<const char*>(memo.data()), memo.size());
  }
  void set_memo(const std::string& text) { fill(memo.data(), memo.size(), text); }
  void set_org(const std::string& name) { fill(record.data(), record.size(), name); }
};

// The second operator on each file, for the whole test program (a file's state is found by
// its declaration's address).
inline Operator& other_guild() {
  static auto* op = new Operator(app::GUILD());
  return *op;
}
inline Operator& other_organztn() {
  static auto* op = new Operator(app::ORGANZTN());
  return *op;
}

// A shared folder: the two files made with `members` (last names, in record order), then
// the operator list put beside them. Nothing is left open.
class SharedFolder : public RecordFiles {
 protected:
  void make_folder(const std::vector<std::string>& members) {
    create_both();
    for (const std::string& m : members) add_member(m, "", "");
    close_all_files();
    make_operator_list();
  }
  void make_operator_list() {
    const int fd = ::open(path(kOperatorListName).c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // The folder as a later start finds it: the list gone, each file opened alone (which
  // replays what the log holds) and checked.
  void expect_sound_alone() {
    close_all_files();
    std::remove(path(kOperatorListName).c_str());
    ASSERT_EQ(open(app::GUILD()), 0);
    ASSERT_EQ(open(app::ORGANZTN()), 0);
    expect_sound(app::GUILD());
    expect_sound(app::ORGANZTN());
  }
  bool file_there(const std::string& name) const { return ::access(path(name).c_str(), F_OK) == 0; }
};

}  // namespace guild::files::sharedtest
