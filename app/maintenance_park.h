// Parking for maintenance: when a job that needs everyone out (a key rebuild) posts a leave
// request in a shared folder, an operator at a menu or a list with no form open closes the
// roster's files and waits, `CLOSED FOR MAINTENANCE BY JOHN: WAITING`, until the request goes;
// then the files open again (every copy of their headers read afresh).
#pragma once

#include <string>

namespace guild::app {

// "CLOSED FOR MAINTENANCE BY JOHN", or "" when no leave request is posted (or the folder is
// not shared): what a form's message line says before its operator parks.
std::string maintenance_notice();

// Parks while a leave request is posted and no form is open; true when it parked (the
// caller's page must be filled again).
bool park_if_asked();

// A form is open while the object lives: a list it calls (the club pick list) does not park
// under it; the operator parks once the form has returned.
class FormOpen {
 public:
  FormOpen();
  ~FormOpen();
  FormOpen(const FormOpen&) = delete;
  FormOpen& operator=(const FormOpen&) = delete;
};

}  // namespace guild::app
