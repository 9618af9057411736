// Who and where this process is, in the words an operator list shows: the login name, the
// host, the terminal and the process number.
#pragma once

#include <string>

namespace guild::host {

// The login name (the account of the real user id; its number when it has no name).
std::string login_name();
// The host name, up to its first dot.
std::string host_name();
// The terminal of standard input, or of standard output, without "/dev/" ("pts/3"); "" when
// neither is one.
std::string terminal_name();
int process_id();
// The value of an environment variable, "" when unset.
std::string environment(const char* name);

}  // namespace guild::host
