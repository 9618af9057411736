// This run in the data folder's operator list: a roster or a job in a folder set up for
// several operators first checks that the folder's file system carries locks to every
// operator (the mount, then a lock probe on GUILD.OPS), then joins the list for its run.
// A folder without GUILD.OPS is worked on alone, as always; nothing here touches it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/operator_list.h"

namespace guild::app {

// "" when the current folder may be shared (its mount and its locks), else the reason.
std::string sharing_refusal();

// In a shared current folder: the checks, then the join as `state` with `activity`. ""
// when joined, or when the folder is not shared; else the reason (its mount or locks, a
// damaged list, another GUILD.DAT, every place taken; for a job, a leave request
// standing).
std::string enter_operator_list(files::OperatorState state, std::string_view activity);
void leave_operator_list();

// "" while every operator's lock is seen here; after the heartbeat saw one working with a
// lock this computer cannot see: "LOCKS ARE NOT SHARED WITH THE OTHER COMPUTERS USING THIS
// FOLDER: ..." naming them (the roster was ended on it, a job stops on it).
std::string unshared_locks_text();

// Where an operator works: the terminal, with " on HOST" when that is another computer.
std::string where_of(const files::OperatorSlot& entry);

// For a job that needs the files alone (--rebuild): posts a leave request saying `why` and
// waits until nobody else holds the files, saying on standard error who is still in each
// time that changes; `seconds` negative waits until Ctrl-C. True when the files are free
// (the request stands until the job leaves the list); false, said, when the wait ended.
bool clear_the_files(std::string_view why, int seconds);

// "mary (pts/3, BROWSE BY NAME)": an operator in a line of a job's message.
std::string operator_line(const files::Operator& op);
// A time of the list as the local "10:42".
std::string clock_time(std::int64_t seconds);
// The operators of a list, in such lines joined by "; ".
std::string operator_lines(const std::vector<files::Operator>& ops);

}  // namespace guild::app
