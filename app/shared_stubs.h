// Stand-ins for the shared file layer until it is merged: no table is opened shared here,
// so every screen behaves as alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "files/declaration.h"

namespace guild {
constexpr int kChangedByOther = 73;
constexpr int kDeletedByOther = 74;
}  // namespace guild

namespace guild::files {

struct RecordImage {
  bool present = false;
  std::vector<std::uint8_t> record, memo;
  bool empty() const { return !present; }
};
inline RecordImage image_of_current(FileDecl&) {
  return {};
}
inline void set_image(FileDecl&, const RecordImage&) {}
inline RecordImage theirs(FileDecl&) {
  return {};
}
inline void load_image_into_buffer(FileDecl&, const RecordImage&) {}
inline bool changed_by_others(FileDecl&) {
  return false;
}
inline bool record_live(FileDecl&, std::uint32_t) {
  return true;
}
inline int deleted_by_slot(FileDecl&, std::uint32_t, const RecordImage&) {
  return -1;
}
// When record n was deleted (from the delete ring's stamp); 0 when unknown.
inline std::time_t deleted_at(FileDecl&, std::uint32_t, const RecordImage&) {
  return 0;
}
inline int hold_record(FileDecl&, std::uint32_t) {
  return 0;
}
inline void release_hold(FileDecl&) {}
inline bool shared_open(FileDecl&) {
  return false;
}

}  // namespace guild::files
