// The input of an import, read once: a regular file where it lies (read again from where it
// started for the adds), anything else (standard input as "-", a pipe, a FIFO, a process
// substitution) copied once into an unnamed temporary file that both passes read. A stop
// asked for (Ctrl-C, SIGTERM) ends the copy.
#pragma once

#include <cstdio>
#include <string>

namespace guild::app {

class ImportInput {
 public:
  ImportInput() = default;
  ImportInput(const ImportInput&) = delete;
  ImportInput& operator=(const ImportInput&) = delete;
  ~ImportInput();

  // "-" or a path. False, with the reason reported, when the input cannot be read.
  bool open(const std::string& path);
  // The input from where it started, for a pass over it.
  std::FILE* from_start();
  // True when open() failed because a stop was asked for.
  bool stopped() const { return stopped_; }

 private:
  bool copy(std::FILE* in);

  std::string name_;
  std::FILE* file_ = nullptr;
  long start_ = 0;
  bool stopped_ = false;
};

}  // namespace guild::app
