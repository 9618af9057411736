// What every test fixture shares: a console that keeps every frame it was shown, whole-file
// reads and writes, and the text and colours of a frame's cells.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/host/memory_console.h"

namespace guild::testing {

// Runs `body` in a child process, optionally as an unprivileged user (root drops to nobody,
// anyone else already is one); its exit status (198 for an exception, 199 when the drop
// failed).
inline int in_child(const std::function<int()>& body, bool unprivileged = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    int rc = 0;
    try {
      if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(199);
      rc = body();
    } catch (...) {
      rc = 198;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A display that keeps every frame and cursor it was shown: a key wait presents the screen
// first, so frames()[i] is what the operator saw when key i was asked for.
class RecordingConsole : public host::MemoryConsole {
 public:
  void present(const host::CellGrid& cells, const host::CursorState& cursor) override {
    MemoryConsole::present(cells, cursor);
    frames_.push_back(cells);
    cursors_.push_back(cursor);
  }
  const std::vector<host::CellGrid>& frames() const { return frames_; }
  const std::vector<host::CursorState>& cursors() const { return cursors_; }

 private:
  std::vector<host::CellGrid> frames_;
  std::vector<host::CursorState> cursors_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The characters of a row of a grid, from `col` for `count` cells.
inline std::string frame_text(const host::CellGrid& cells, int row, int col = 1, int count = 80) {
  return host::row_text(cells, row, col, count);
}
inline std::uint8_t frame_attr(const host::CellGrid& cells, int row, int col) {
  return cells[static_cast<std::size_t>((row - 1) * host::kCols + (col - 1))].attr;
}

}  // namespace guild::testing
