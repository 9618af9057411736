// libFuzzer target: an operator list GUILD.OPS from fuzzed bytes, decoded, then opened,
// listed and joined in a private folder, as a roster's start does. A damaged list must be
// refused with its name, never crash or hang.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "files/operator_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    char pattern[] = "/tmp/guild_ops_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    return std::string(pattern);
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  guild::files::OperatorListImage image;
  if (guild::files::decode_operator_list(bytes, image).empty() &&
      guild::files::encode_operator_list(image).size() != guild::files::kOperatorListSize)
    abort();
  std::ofstream(folder + "/GUILD.OPS", std::ios::binary | std::ios::trunc) << bytes;
  guild::files::OperatorList list;
  if (!list.open(folder).empty()) return 0;
  list.who();
  list.leave_request();
  if (list.join(guild::files::OperatorState::kJob).empty()) {
    list.set_activity("FUZZ");
    list.post_leave_request("FUZZ");
    list.who();
  }
  list.close();
  return 0;
}
