// The accept loop of the two record forms (the member form and the organization form): the
// message line that says what the write will do, Ctrl-Enter that completes every field,
// Esc and Ctrl-Esc that leave without a write, the delete confirmation and the write by the
// action code.
//
// In a shared folder the form keeps the image of the record as it opened it and gives it
// back to the file layer before the save; while it waits for a key it polls the table and
// says on the message line when another operator changed or deleted the record. A save or
// delete refused for that opens the window of app/refused_save.h.
//
// The form returns with ACTION 0 after a write. Leaving without one, or going on from the
// stop window after a write that failed, keeps ACTION as it was, so the caller never takes
// the record as saved.
#pragma once

#include <span>
#include <string_view>

#include "app/refused_save.h"
#include "files/declaration.h"
#include "screen/screen.h"

namespace guild::app {

struct RecordForm {
  const screen::Screen& screen;
  files::FileDecl& file;
  // The message line: MESSAGE is shown there before every accept, except while a Ctrl-Enter
  // pass runs the fields on by itself.
  const screen::Element& message;
  // The field numbers the loop acts on.
  int first_stop;     // Esc leaves; on a delete the form goes straight to the confirmation
  int back_field;     // where a write that would duplicate a key sends the operator
  int save_stop;      // the write
  int delete_prompt;  // "Press Enter to Delete": Enter, or Ctrl-Enter, confirms
  // Runs before each accept, after the message (the member form's first initial); may be null.
  void (*refresh)() = nullptr;
  // The form's own checks of a field the operator completed (any field but the three above).
  void (*check)(int field) = nullptr;
  // In a shared folder: the fields the windows about another operator's change list, and
  // what the record is called there ("MEMBER WAS DELETED BY MARY").
  std::span<const FormField> fields = {};
  std::string_view noun = "RECORD";
};

void run_record_form(const RecordForm& form);

}  // namespace guild::app
