// Ctrl-Enter on the bar of each member browse opens the member form as Enter does: the form
// waits for the operator and nothing is written until it is saved. A form that completed at
// once would rewrite the member, and with a club missing from the organization file it would
// bring the pick list up over a form never seen.
#include <string>
#include <vector>

#include "member_browse_fixture.h"

namespace guild::app::testing {
namespace {

constexpr const char* kBrowses[] = {"SHO_NAME", "SHO_HIRED", "SHO_POSITION", "SHO_BIRTH",
                                    "SHO_CLUB"};

class BrowseCtrlEnter : public MemberBrowseTest {
 protected:
  void SetUp() override {
    MemberBrowseTest::SetUp();
    use_real_form();
    clear_organztn_record();
    assign(ORG_ORGANIZATION(), Value::of_text("LIONS"));
    files::add(ORGANZTN());
    ASSERT_EQ(error_code(), 0);
    record_ =
        add({"SMITH", "JOHN", "Q", "NOCLUB", "TREASURER", 0, 0, date_number(5, 1, 1991), 704});
  }
  // Every byte of the member file, its key files and its memo.
  std::string member_files() const {
    std::string all;
    for (const char* name : {"GUILD.DAT", "GUILD.K01", "GUILD.K02", "GUILD.K03", "GUILD.K04",
                             "GUILD.K05", "GUILD.K06", "GUILD.MEM"}) {
      all += guild::testing::read_file(folder_ / name);
    }
    return all;
  }
  bool frame_shows(const host::CellGrid& frame, const std::string& text) const {
    for (int r = 1; r <= 25; ++r) {
      if (frame_text(frame, r).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::int32_t record_ = 0;
};

TEST_F(BrowseCtrlEnter, OpensTheFormWhichWaitsAndWritesNothingWhenLeft) {
  const std::string before = member_files();
  for (const char* browse : kBrowses) {
    SCOPED_TRACE(browse);
    const std::size_t first = console_.frames().size();
    // Ctrl-Enter on the bar, Ctrl-Esc in the form, Ctrl-Esc in the browse.
    keys_.add({key::kCtrlEnter, key::kCtrlEsc, key::kCtrlEsc});
    run(browse);
    ASSERT_EQ(console_.frames().size(), first + 3);
    // The second key was read by the form, showing the member as it is.
    const host::CellGrid& form = console_.frames().at(first + 1);
    EXPECT_TRUE(frame_shows(form, "Update GUILD"));
    EXPECT_TRUE(frame_shows(form, "Record will be Changed"));
    EXPECT_TRUE(frame_shows(form, "NOCLUB"));
    EXPECT_TRUE(frame_shows(form, "SMITH"));
    EXPECT_EQ(member_files(), before);
    EXPECT_EQ(console_.bells(), 0);
  }
}

TEST_F(BrowseCtrlEnter, TheFormItOpensSavesWhatIsTyped) {
  for (const char* browse : kBrowses) {
    SCOPED_TRACE(browse);
    // Ctrl-Enter on the bar; in the form the club is blanked, LIONS typed and Ctrl-Enter
    // saves; Ctrl-Esc leaves the browse.
    keys_.add({key::kCtrlEnter, key::kCtrlHome});
    for (char ch : std::string("LIONS")) keys_.add({ch});
    keys_.add({key::kCtrlEnter, key::kCtrlEsc});
    run(browse);
    files::get(GUILD(), record_);
    ASSERT_EQ(error_code(), 0);
    EXPECT_EQ(clip(load(GLD_CLUB()).text), "LIONS");
    EXPECT_EQ(clip(load(GLD_LAST()).text), "SMITH");
    // Back as it was for the next browse.
    assign(GLD_CLUB(), Value::of_text("NOCLUB"));
    files::put(GUILD());
    ASSERT_EQ(error_code(), 0);
    clear_guild_record();
  }
}

}  // namespace
}  // namespace guild::app::testing
