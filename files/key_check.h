// The key file checker: reads a key file's bytes and lists every way in which the tree
// breaks its invariants (see key_file.h). It never halts and never trusts a number before
// checking it, so it also serves damaged files.
//
// Checked: the header fields against the layout and the file size; every node reached once
// and within the node count; counts within capacity (only an empty key has an empty node,
// its root leaf); strict order of (key value, record number) within and across leaves;
// each upper entry equal to its child's greatest value; all leaves at the header's depth;
// next and previous links forming each level's chain both ways; parent links; the header's
// entry count, last leaf and first and last record numbers; nodes outside the tree zero.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/key_file.h"
#include "files/key_value.h"

namespace guild::files {

struct KeyEntry {
  std::uint32_t record = 0;
  std::vector<std::uint8_t> value;
  bool operator==(const KeyEntry&) const = default;
};

struct KeyCheck {
  std::vector<std::string> problems;
  // The leaf entries in leaf-chain order, as far as the tree could be walked.
  std::vector<KeyEntry> entries;
  bool ok() const { return problems.empty(); }
};

// Checks the key file at `path` against the layout.
KeyCheck check_key_file(const std::string& path, const KeyLayout& layout);
// Checks an open (or closed) key's file, and that its in-memory header equals the file's.
KeyCheck check_key_file(const KeyFile& key);

}  // namespace guild::files
