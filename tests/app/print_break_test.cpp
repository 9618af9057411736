// Ctrl-Break while a report prints: the program-stop window comes up before the next line of
// every printing loop (the listing, the labels, the organization roster), not after the report.
// Enter lets the report finish as if nothing happened; Esc ends the program there.
#include <string>

#include "listing_fixture.h"
#include "runtime/host/events.h"
#include "runtime/keys.h"

namespace guild::listing_test {
namespace {

// A printer on which the operator presses Ctrl-Break once `after` bytes are printed.
class BreakingPrinter : public host::MemoryPrinter {
 public:
  std::size_t after = 0;
  bool armed = false;
  int write(const std::uint8_t* data, std::size_t n, std::size_t& written) override {
    const int rc = MemoryPrinter::write(data, n, written);
    if (armed && bytes().size() >= after) {
      armed = false;
      host::request_break();
    }
    return rc;
  }
};

// The operator at the program-stop window: notes how much was printed when it came up, then
// answers with `answer`.
class Operator : public host::KeySource {
 public:
  Operator(const BreakingPrinter& printer, int answer) : printer_(printer), answer_(answer) {}
  int read_key(int) override {
    if (printed_at_window < 0) printed_at_window = static_cast<long>(printer_.bytes().size());
    return answer_;
  }
  int peek_key() override { return 0; }
  long printed_at_window = -1;

 private:
  const BreakingPrinter& printer_;
  int answer_;
};

struct Procedure {
  const char* name;
  const char* club;  // the roster lists the members of GLD_CLUB; blank: those without one
};
constexpr Procedure kPrintingLoops[] = {{"RPT_NAME", ""}, {"NAME_LABEL", ""}, {"RPT_GUILD", ""}};

class PrintBreak : public ListingTest {
 protected:
  void SetUp() override {
    ListingTest::SetUp();
    host::attach_printer(&breaking_);
    for (int i = 0; i < 60; ++i) add(Person{"M" + std::to_string(100 + i), "ANN", "", "CLERK"});
  }
  // The whole report printed without a break.
  std::string whole_report(const Procedure& p) {
    breaking_.clear();
    set_club(p.club);
    EXPECT_EQ(run(p.name), -1);
    std::string out = breaking_.bytes();
    breaking_.clear();
    return out;
  }
  bool stop_window_seen() const {
    for (const auto& frame : console_.frames()) {
      if (guild::testing::frame_text(frame, 13).find("Ctrl-Break") != std::string::npos)
        return true;
    }
    return false;
  }
  BreakingPrinter breaking_;
};

TEST_F(PrintBreak, TheStopWindowComesBeforeTheReportEndsAndEnterGoesOn) {
  for (const Procedure& p : kPrintingLoops) {
    SCOPED_TRACE(p.name);
    const std::string whole = whole_report(p);
    ASSERT_GT(whole.size(), 2000u);
    Operator op(breaking_, key::kEnter);
    keyboard::attach(&op);
    breaking_.after = 1000;
    breaking_.armed = true;
    set_club(p.club);
    EXPECT_EQ(run(p.name), -1);
    keyboard::attach(&keys_);
    EXPECT_TRUE(stop_window_seen());
    // Up soon after the break, long before the end.
    EXPECT_GE(op.printed_at_window, 1000);
    EXPECT_LT(op.printed_at_window, 1500);
    // Enter: the report runs on to the end, every byte as without the break.
    EXPECT_EQ(breaking_.bytes(), whole);
    EXPECT_FALSE(host::break_pending());
  }
}

TEST_F(PrintBreak, EscInTheStopWindowEndsTheProgramInTheMiddleOfTheReport) {
  for (const Procedure& p : kPrintingLoops) {
    SCOPED_TRACE(p.name);
    const std::string whole = whole_report(p);
    Operator op(breaking_, key::kEsc);
    keyboard::attach(&op);
    breaking_.after = 1000;
    breaking_.armed = true;
    set_club(p.club);
    EXPECT_EQ(run(p.name), 0);
    keyboard::attach(&keys_);
    EXPECT_LT(breaking_.bytes().size(), 1500u);
    EXPECT_EQ(breaking_.bytes(), whole.substr(0, breaking_.bytes().size()));
    breaking_.clear();
    files::close_all_files();
    ASSERT_EQ(files::open(app::GUILD()), 0);
    ASSERT_EQ(files::open(app::ORGANZTN()), 0);
  }
}

}  // namespace
}  // namespace guild::listing_test
