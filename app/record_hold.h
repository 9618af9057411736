// The hold a list takes on a record before its form opens (Enter or Del on the bar), and the
// window an operator gets when another operator holds it: look at it read-only, wait for the
// holder, or go back; edit anyway too when the holder is suspended, not responding or idle
// in the form for 15 minutes. Holds only warn early: the save's own check against the form's
// image keeps a change from being lost when a hold is overridden.
#pragma once

#include <cstdint>
#include <span>

#include "app/refused_save.h"
#include "files/declaration.h"

namespace guild::app {

enum class HoldChoice { kEdit, kReadOnly, kBack };

// What the operator does with record `record` of `file`, whose fields `fields` the read-only
// look shows. kEdit: the hold is this operator's (or overridden), and on a wait's end the
// record was read again into the buffer. kReadOnly has been shown when it returns.
HoldChoice take_hold(files::FileDecl& file, std::uint32_t record,
                     std::span<const FormField> fields);

// Releases this operator's hold on `file` when it goes out of scope.
class HoldRelease {
 public:
  explicit HoldRelease(files::FileDecl& file) : file_(file) {}
  ~HoldRelease();
  HoldRelease(const HoldRelease&) = delete;
  HoldRelease& operator=(const HoldRelease&) = delete;

 private:
  files::FileDecl& file_;
};

// Seconds a wait for a holder lasts before it gives up with 43.
constexpr int kHoldWaitSeconds = 300;

}  // namespace guild::app
