// A folder put in another's place in one step: with the exchange of renameat2() where the
// file system has it (at every instant the place holds the old folder or the new one), else
// the old folder renamed aside first and the new one after it. The folders' parent is
// flushed, so the new one is there after a power cut.
#pragma once

#include <string>

namespace guild::host {

// Puts `fresh` at `place`; what was at `place` ends up at `aside` (for the caller to remove).
// "" or the reason; on failure `place` is as it was.
std::string put_folder_in_place(const std::string& fresh, const std::string& place,
                                const std::string& aside);

}  // namespace guild::host
