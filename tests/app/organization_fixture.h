// A fixture for the organization list and its form: the procedures' fixture (app_fixture.h)
// with the current area at the top left and the organization file's helpers.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "app/file_declarations.h"
#include "app/global_data.h"
#include "app_fixture.h"
#include "files/record_ops.h"
#include "runtime/error.h"
#include "runtime/values.h"
#include "screen/screen.h"

namespace guild::testing {

class OrganizationTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Windows without a position of their own open below and right of the current area:
    // from (1, 1) the first one starts at row 2, column 2.
    screen::set_current_area(1, 1, 1, 1);
  }

  static void set_name(const std::string& name) {
    app::clear_organztn_record();
    assign(app::ORG_ORGANIZATION(), Value::of_text(name));
  }
  static std::string name_in_buffer() { return clip(load(app::ORG_ORGANIZATION()).text); }

  // Adds an organization; its record number.
  static std::int32_t add(const std::string& name) {
    set_name(name);
    files::add(app::ORGANZTN());
    EXPECT_EQ(error_code(), 0) << name;
    return files::pointer(app::ORGANZTN());
  }
  static void add_all(const std::vector<std::string>& names) {
    for (const auto& n : names) add(n);
  }

  // The names in the file, in key order.
  static std::vector<std::string> names_in_file() {
    std::vector<std::string> out;
    files::set(files::key_of(app::ORGANZTN(), app::kOrgByOrganztn));
    for (files::next(app::ORGANZTN()); error_code() == 0; files::next(app::ORGANZTN())) {
      out.push_back(name_in_buffer());
    }
    return out;
  }

  // Runs a procedure on the scripted keys, its window at row 2, column 2: -1 when it returned, else
  // the exit code of the program end it led to.
  static int run(const char* name) {
    screen::set_current_area(1, 1, 1, 1);
    return AppTest::run(name);
  }

  // The frame shown while the k-th key (0-based) was read.
  const host::CellGrid& frame(std::size_t k) const {
    EXPECT_LT(k, console_.frames().size());
    return console_.frames().at(std::min(k, console_.frames().size() - 1));
  }
};

}  // namespace guild::testing
