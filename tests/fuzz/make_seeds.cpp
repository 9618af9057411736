// Writes a seed corpus for files_fuzz: sound files of both declarations, empty and filled,
// with deleted records, memos and trees of more than one level.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "walk_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that can't be opened comes back as empty bytes, which pack_input stores as a chunk of
// length 0, so the walk makes an empty file of it and doesn't leave it out.
Bytes read_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Fields are blank-padded with no closing zero: "ORG 17" in 25 bytes is 6 characters and 19
// blanks. Longer text is cut at the field's size.
void fill(std::uint8_t* field, std::size_t size, const std::string& text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// With selector bit 2 the files are taken while still open, with the log of their changes
// since its last checkpoint, as a run cut short leaves them.
void write_seed(const std::string& folder, const std::string& name, guild::files::FileDecl& decl,
                std::uint8_t selector) {
  const bool with_log = (selector & 4) != 0;
  if (!with_log) guild::files::close_all_files();
  std::vector<Bytes> files;
  // The chunks carry no names, so they must be packed in the order of fuzz_file_names, which
  // write_fuzzed_files follows when it unpacks them.
  for (const std::string& f : guild::fuzz::fuzz_file_names(decl, with_log)) {
    files.push_back(read_file(f));
  }
  guild::files::close_all_files();
  const Bytes input = guild::fuzz::pack_input(selector, files);
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<long>(input.size()));
  // The log's name is included by default here, even when it wasn't packed, so the next seed
  // starts without one.
  for (const std::string& f : guild::fuzz::fuzz_file_names(decl)) ::unlink(f.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace guild;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <corpus folder>\n");
    return 2;
  }
  // Made absolute before the chdir below, after which a relative corpus path would point into the
  // work folder.
  const std::string corpus = std::filesystem::absolute(argv[1]).string();
  char work[] = "/tmp/guild_seeds_XXXXXX";
  if (mkdtemp(work) == nullptr || chdir(work) != 0) return 1;
  files::set_halt_hook(&fuzz::throw_halt);

  for (int count : {0, 3, 40}) {
    for (std::uint8_t selector : {0, 2, 6}) {
      files::create(app::ORGANZTN());
      for (int i = 0; i < count; ++i) {
        // 17 and 41 share no factor, so up to 41 names are distinct, and they arrive out of order:
        // 0, 17, 34, 10.
        fill(app::organztn_record().organization, 25, "ORG " + std::to_string((i * 17) % 41));
        files::add(app::ORGANZTN());
      }
      if (count > 2) {
        files::get(app::ORGANZTN(), 2);
        files::erase(app::ORGANZTN());
      }
      write_seed(corpus, "org_" + std::to_string(count) + "_" + std::to_string(selector),
                 app::ORGANZTN(), selector);
    }
  }
  for (int count : {0, 5, 14}) {
    for (std::uint8_t selector : {1, 3, 7}) {
      files::create(app::GUILD());
      for (int i = 0; i < count; ++i) {
        app::clear_guild_record();
        app::GuildRecord& r = app::guild_record();
        // Last names repeat from the sixth record on (0, 2, 4, 1, 3, then 0 again), so only the
        // run of 14 has duplicates; first names stay distinct.
        fill(r.last, sizeof r.last, "LAST" + std::to_string((i * 7) % 5));
        fill(r.first, sizeof r.first, "FIRST" + std::to_string(i));
        fill(r.club, sizeof r.club, i % 2 ? "ROTARY" : "");
        fill(r.zip, sizeof r.zip, std::to_string(10000 + i));
        // Blanked for each record, so that record 4 can't carry the text "MEMO 3".
        std::memset(app::guild_memo(), ' ', app::kGuildMemoSize);
        if (i % 3 == 0) fill(app::guild_memo(), app::kGuildMemoSize, "MEMO " + std::to_string(i));
        files::add(app::GUILD());
      }
      if (count > 3) {
        files::get(app::GUILD(), 3);
        files::erase(app::GUILD());
      }
      write_seed(corpus, "guild_" + std::to_string(count) + "_" + std::to_string(selector),
                 app::GUILD(), selector);
    }
  }
  files::close_all_files();
  ::chdir("/");
  ::rmdir(work);
  return 0;
}
