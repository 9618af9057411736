// A fixture for the member listings, the roster, the menu of reports and the roster prompt:
// the in-memory console and printer, a key script, the member and organization files created
// in a private folder, and the expected bytes of the listings' fixed sections.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "print_fixture.h"
#include "report/printer.h"
#include "runtime/error.h"
#include "runtime/host/print/printer.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::listing_test {

// A member as the listings print it.
struct Person {
  std::string last;
  std::string first;
  std::string m;
  std::string position;
  std::string club;
  double homephon = 0;
  double workphon = 0;
  std::int32_t hired = 0;
  std::int32_t birth = 0;
};

inline std::string pad(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}
inline std::string blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}
inline std::string lfs(int n) {
  return std::string(static_cast<std::size_t>(n), '\n');
}
inline std::string initial(const Person& p) {
  return p.first.empty() ? " " : p.first.substr(0, 1);
}

// The listings' page footer with the page number right-aligned in three positions.
inline std::string footer_bytes(int page) {
  std::string number = std::to_string(page);
  return "\n\r" + blanks(64) + "PAGE " + blanks(3 - static_cast<int>(number.size())) + number +
         "\r\n\r\f\r";
}

class ListingTest : public guild::testing::PrintTest {
 protected:
  void add(const Person& p) {
    app::clear_guild_record();
    assign(app::GLD_LAST(), Value::of_text(p.last));
    assign(app::GLD_FIRST(), Value::of_text(p.first));
    assign(app::GLD_FIRST_INTL(), Value::of_text(p.first.substr(0, 1)));
    assign(app::GLD_M(), Value::of_text(p.m));
    assign(app::GLD_POSITION(), Value::of_text(p.position));
    assign(app::GLD_CLUB(), Value::of_text(p.club));
    assign(app::GLD_HOMEPHON(), Value::of_real(p.homephon));
    assign(app::GLD_WORKPHON(), Value::of_real(p.workphon));
    assign(app::GLD_HIRED(), Value::of(p.hired));
    assign(app::GLD_BIRTH(), Value::of(p.birth));
    files::add(app::GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  void add_organization(const std::string& name) {
    app::clear_organztn_record();
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
    files::add(app::ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }
  void set_club(const std::string& name) { assign(app::GLD_CLUB(), Value::of_text(name)); }
  std::string club() const { return load(app::GLD_CLUB()).text; }
};

}  // namespace guild::listing_test
