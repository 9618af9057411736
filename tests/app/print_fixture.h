// The printing procedures' tests: the procedures' fixture (app_fixture.h) with the in-memory
// printer.
#pragma once

#include <string>

#include "app/global_data.h"
#include "app_fixture.h"
#include "report/printer.h"
#include "runtime/host/print/printer.h"
#include "runtime/values.h"

namespace guild::testing {

// Gives each test an in-memory printer and freshly reset report channels, so that a test can run a
// report and then read back the bytes it printed or its page counter.
class PrintTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    report::reset_channels();
    host::attach_printer(&printer_);
  }
  void TearDown() override {
    report::reset_channels();
    // Detached because printer_ is destroyed along with the fixture.
    host::attach_printer(nullptr);
    AppTest::TearDown();
  }

  const std::string& printed() const { return printer_.bytes(); }
  int page_count() const { return to_long(load(app::PAGE_COUNT())); }

  host::MemoryPrinter printer_;
};

}  // namespace guild::testing
