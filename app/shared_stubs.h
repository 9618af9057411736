// Stand-ins for the shared file layer and the operator list until they are merged: a folder
// is never shared here, so every screen behaves as alone.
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

// The operator list.
enum class OperatorState { kLive, kSuspended, kParked, kJob };
struct OperatorEntry {
  int slot = -1;
  OperatorState state = OperatorState::kLive;
  std::string name, host, tty;
  std::time_t since = 0, last_key = 0;
  std::string activity;
  bool responding = true;
  std::string hold_table;
  std::uint32_t hold_record = 0;
  std::time_t hold_since = 0;
};
inline bool folder_shared() {
  return false;
}
inline std::vector<OperatorEntry> who() {
  return {};
}
inline std::string slot_name(int) {
  return {};
}
struct LeaveRequest {
  bool posted = false;
  std::string who, why;
};
inline LeaveRequest leave_request() {
  return {};
}
inline void set_activity(const std::string&) {}
inline void set_hold(const std::string&, std::uint32_t) {}
inline void clear_hold() {}
inline void set_parked(bool) {}

}  // namespace guild::files
