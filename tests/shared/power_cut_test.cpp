// Two operators interleaving changes on a shared folder, and a power cut after every write
// and flush either of them made: each image a cut may leave (nothing unflushed kept, or
// random pieces of it torn at sectors), opened as the next start opens it, holds every change
// reported done, at most the one in flight besides, and files the checker finds sound.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "files/power_loss_disk.h"
#include "shared_test_support.h"

namespace guild::files::sharedtest {
namespace {

using app::GUILD;
using powerloss::Loss;
using powerloss::PowerLossDisk;

std::multiset<std::string> names_now(FileDecl& decl) {
  std::multiset<std::string> names;
  set(decl);
  for (next(decl); error_code() == 0; next(decl)) names.insert(clipped(decl.record, 20));
  return names;
}

class PowerCut : public SharedFolder {};

TEST_F(PowerCut, EveryCutOfTwoWritersLeavesTheirDoneChanges) {
  make_folder({"ADAMS", "BAKER", "CLARK"});
  const std::uint64_t old_size = WriteLog::checkpoint_size();
  WriteLog::set_checkpoint_size(8192);  // checkpoints within the script too
  Operator& b = other_guild();
  auto put_last = [](FileDecl& d, std::int32_t n, const std::string& last) {
    get(d, n);
    fill(d.record, 20, last);
    put(d);
  };
  auto add_last = [](FileDecl& d, const std::string& last) {
    std::memset(d.record, ' ', d.record_size);
    std::memset(d.record + 134, 0, 19);  // the numbers, zero
    fill(d.record, 20, last);
    fill(d.memo, d.memo_size, "NOTE OF " + last);
    add(d);
  };
  const std::vector<std::function<void()>> script = {
      [&] { add_last(GUILD(), "DAVIS"); },
      [&] { put_last(b.decl, 2, "BARKER"); },
      [&] {
        get(GUILD(), 1);
        erase(GUILD());
      },
      [&] { add_last(b.decl, "EVANS"); },  // into the slot just freed
      [&] { add_last(GUILD(), "FOSTER"); },
      [&] { put_last(b.decl, 3, "CARTER"); },
      [&] { add_last(GUILD(), "GRANT"); },
      [&] {
        get(b.decl, 4);
        erase(b.decl);
      },
      [&] { add_last(b.decl, "HUGHES"); },
      [&] { put_last(GUILD(), 2, "BARNES"); },
  };

  PowerLossDisk disk;
  disk.start(dir_);
  ASSERT_EQ(open(GUILD()), 0);
  ASSERT_EQ(open(b.decl), 0);
  std::vector<std::multiset<std::string>> states{names_now(GUILD())};
  std::vector<std::size_t> done_at;  // the events recorded when each change returned
  for (const auto& step : script) {
    step();
    ASSERT_EQ(error_code(), 0) << done_at.size();
    done_at.push_back(disk.events());
    states.push_back(names_now(GUILD()));
  }
  close_all_files();
  disk.stop();
  WriteLog::set_checkpoint_size(old_size);
  ASSERT_EQ(states.back(),
            (std::multiset<std::string>{"BARNES", "CARTER", "EVANS", "FOSTER", "GRANT", "HUGHES"}));

  for (std::size_t cut = 0; cut <= disk.events(); ++cut) {
    std::size_t done = 0;
    while (done < done_at.size() && done_at[done] <= cut) ++done;
    for (const Loss& loss : {Loss{Loss::kKeepNone, 512, 0},
                             Loss{Loss::kRandom, 512, static_cast<std::uint32_t>(cut)}}) {
      SCOPED_TRACE("cut " + std::to_string(cut) + (loss.kind == Loss::kRandom ? " random" : ""));
      PowerLossDisk::restore(dir_, disk.image(cut, loss));
      ASSERT_EQ(open(GUILD()), 0);
      ASSERT_TRUE(shared_open(GUILD()));
      const std::multiset<std::string> found = names_now(GUILD());
      const bool before = found == states[done];
      const bool in_flight = done + 1 < states.size() && found == states[done + 1];
      EXPECT_TRUE(before || in_flight)
          << done << " done; found " << ::testing::PrintToString(found);
      expect_sound(GUILD());
      close_all_files();
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace guild::files::sharedtest
