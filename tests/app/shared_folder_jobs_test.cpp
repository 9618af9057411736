// What guild --who prints of the operators in: one line each, the state said instead of the
// activity where it matters, idle time from the last key, none for a job.
#include "app/shared_folder_jobs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "runtime/host/process_identity.h"

namespace guild::app {
namespace {

// Checks the operator table against one fixed moment, so that start and idle times come out the
// same on every run. The fixture pins the time zone to UTC and afterwards restores what was there;
// op() builds the entries, and a single comparison covers the whole table.
class WhoText : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // Copied, since the setenv below may invalidate the pointer from getenv. An empty optional
    // records that TZ was unset, so TearDown removes it again.
    saved_tz_ = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  std::optional<std::string> saved_tz_;
};

files::Operator op(const char* name, files::OperatorState state, const char* activity,
                   std::int64_t started, std::int64_t last_key, bool responding = true) {
  files::Operator o;
  o.entry.state = state;
  o.entry.name = name;
  o.entry.tty = "pts/3";
  // With this machine's own name the row shows the tty under WHERE; ann's, with another host and
  // no tty, shows the host.
  o.entry.host = host::host_name();
  o.entry.activity = activity;
  o.entry.started = started;
  o.entry.last_key = last_key;
  o.responding = responding;
  return o;
}

TEST_F(WhoText, OneLineAnOperator) {
  const std::int64_t now = 1798887600;  // 2027-01-02 11:00:00 UTC
  // 3725 seconds without a key give 1:02:05, the one idle time with hours; the empty activity
  // reads MAIN MENU.
  files::Operator away = op("ann", files::OperatorState::kLive, "", now - 7200, now - 3725);
  away.entry.tty = "";
  away.entry.host = "frontdesk";
  const std::vector<files::Operator> ops = {
      op("mary", files::OperatorState::kLive, "BROWSE BY NAME", now - 1080, now - 5),
      op("john", files::OperatorState::kJob, "IMPORT 40%", now - 60, now - 60),
      op("sue", files::OperatorState::kSuspended, "FORM GUILD #17", now - 600, now - 300),
      op("tom", files::OperatorState::kParked, "BROWSE BY CLUB", now - 600, now - 61),
      op("bob", files::OperatorState::kLive, "FORM GUILD #2", now - 600, now - 100, false),
      away,
  };
  // For mary, 11:00 less 1080 seconds is 10:42. bob is kLive, but responding = false replaces his
  // activity.
  EXPECT_EQ(who_text(ops, now),
            "NAME             WHERE            SINCE  DOING                  IDLE\n"
            "mary             pts/3            10:42  BROWSE BY NAME         0:05\n"
            "john             pts/3            10:59  IMPORT 40%             -\n"
            "sue              pts/3            10:50  SUSPENDED              5:00\n"
            "tom              pts/3            10:50  PARKED                 1:01\n"
            "bob              pts/3            10:50  NOT RESPONDING         1:40\n"
            "ann              frontdesk        09:00  MAIN MENU              1:02:05\n");
}

}  // namespace
}  // namespace guild::app
