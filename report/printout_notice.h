// The notice shown while the printer still takes a printout after the report has ended: the
// operator sees that the program waits for the printer, on which one, and how to stop it.
// The screen beneath comes back when the notice goes.
#pragma once

#include <optional>
#include <string>

#include "runtime/window.h"

namespace guild::report {

class PrintoutNotice {
 public:
  PrintoutNotice() = default;
  ~PrintoutNotice() { hide(); }
  PrintoutNotice(const PrintoutNotice&) = delete;
  PrintoutNotice& operator=(const PrintoutNotice&) = delete;

  // Draws the notice for the printer `target` (its file or command), once.
  void show(const std::string& target);
  void hide();
  bool showing() const { return saved_.has_value(); }

 private:
  std::optional<window::SavedScreen> saved_;
};

}  // namespace guild::report
