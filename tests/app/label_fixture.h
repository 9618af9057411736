// A fixture for the label procedures and their menu and prompt: the in-memory console and
// printer, a key script, the member and organization files created in a private folder, and
// helpers that add members and build the expected label bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "files/record_ops.h"
#include "print_fixture.h"
#include "report/printer.h"
#include "runtime/error.h"
#include "runtime/host/print/printer.h"
#include "runtime/keyboard.h"
#include "runtime/keys.h"
#include "runtime/procedures.h"
#include "runtime/runtime_fixture.h"
#include "runtime/values.h"
#include "screen/entry.h"
#include "screen/screen.h"

namespace guild::testing {

struct Member {
  const char* first = "";
  const char* last = "";
  const char* address = "";
  const char* city = "";
  const char* state = "";
  const char* zip = "";
  const char* club = "";
};

inline std::string padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// The label bytes of a member: `gap` blanks between city and state (3 in name order, 2 in
// ZIP order).
inline std::string label_bytes(const Member& m, int gap) {
  std::string name = std::string(m.first) + "  " + m.last;
  return padded(name, 50) + "\n\r" + padded(m.address, 20) + "\n\r" + padded(m.city, 20) +
         std::string(static_cast<std::size_t>(gap), ' ') + padded(m.state, 2) + "  " +
         padded(m.zip, 10) + "\r\n\n\n\n\r";
}

// Keys the operator types only once the program waits for one: the keyboard check between
// labels finds none of them.
class TypedWhenAsked : public KeyScript {
 public:
  int peek_key() override { return 0; }
};

class LabelTest : public PrintTest {
 protected:
  void add_member(const Member& m) {
    app::clear_guild_record();
    assign(app::GLD_FIRST(), Value::of_text(m.first));
    assign(app::GLD_FIRST_INTL(), Value::of_text(std::string(m.first).substr(0, 1)));
    assign(app::GLD_LAST(), Value::of_text(m.last));
    assign(app::GLD_ADDRESS1(), Value::of_text(m.address));
    assign(app::GLD_CITY(), Value::of_text(m.city));
    assign(app::GLD_STATE(), Value::of_text(m.state));
    assign(app::GLD_ZIP(), Value::of_text(m.zip));
    assign(app::GLD_CLUB(), Value::of_text(m.club));
    files::add(app::GUILD());
    ASSERT_EQ(error_code(), 0);
  }
  void add_organization(const char* name) {
    app::clear_organztn_record();
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
    files::add(app::ORGANZTN());
    ASSERT_EQ(error_code(), 0);
  }
  void set_club(const char* name) { assign(app::GLD_CLUB(), Value::of_text(name)); }
  std::string club() const { return load(app::GLD_CLUB()).text; }

  // Keys from now on come only when waited for.
  void type_when_asked() { keyboard::attach(&later_); }

  // Runs a procedure as a menu item chosen with Enter would; the exit code when the program
  // ended, -1 when it returned.
  int run(const char* procedure) {
    keyboard::set_last_key(key::kEnter);
    return PrintTest::run(procedure);
  }

  int line_count() const { return to_long(load(app::LINE_COUNT())); }

  TypedWhenAsked later_;
};

}  // namespace guild::testing
