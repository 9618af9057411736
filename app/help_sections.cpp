/*
 * Lays out the reference part of the command-line help as plain text and hands out its rows. The
 * environment and file rows are constant tables of literals, while the key rows are built on first
 * use from the roster's key table. One layout routine turns each of the three lists into a titled
 * section. The spans point into static storage, so they stay valid after the call.
 */
#include "app/help_sections.h"

#include <vector>

#include "app/roster_keys.h"
#include "runtime/host/text_wrap.h"

namespace guild::app {
namespace {

constexpr HelpRow kEnvironment[] = {
    {"GUILD_DATA", "the data folder when --data is not given"},
    {"GUILD_PRINTER",
     "where printouts go: a file (appended to), a .pdf file, or |command; else PRINTER.TXT"},
    {"GUILD_PRINT_FORMAT", "raw or pdf: what a |command printer gets"},
    {"GUILD_PAPER", "a4, letter or legal: the paper of a PDF printout (else the locale's)"},
    {"GUILD_LABELS", "the sheet of labels for mailing labels in a PDF (a4-3x7, letter-3x10, ...)"},
    {"NO_COLOR", "set and not empty: no colours, bold and reverse video instead"},
    {"TERM", "linux: the console's eight colours; dumb, vt100, vt220 or unset: no colours"},
    {"COLORTERM", "truecolor or 24bit: the exact PC colours"},
    {"LC_ALL, LC_CTYPE, LANG",
     "the terminal's character set: UTF-8 (also for C and POSIX), else the locale's own set, "
     "with line-drawing glyphs for the boxes and stand-ins for the rest"},
    {"TMPDIR", "where a printout for a command or a PDF waits until it has printed"},
    {"PATH", "searched for OPTIONS.CTL after the data folder"},
    {"KORVID", "accepted for the old video retrace setting; changes nothing"},
};

constexpr HelpRow kFiles[] = {
    {"GUILD.DAT", "the members; GUILD.K01-GUILD.K06 their keys, GUILD.MEM their memos"},
    {"ORGANZTN.DAT", "the organizations; ORGANZTN.K01 their key"},
    {"GUILD.WAL, ORGANZTN.WAL",
     "the write-ahead log of a run; the next start replays what it holds"},
    {"GUILD.WAM, ORGANZTN.WAM", "where several operators are in: how far their log is written"},
    {"GUILD.BLD, ORGANZTN.BLD", "the equal values a key build found where a key allows none"},
    {"KORVENT.DMP", "the reports of run-time halts, appended"},
    {"OPTIONS.CTL", "collating sequence, alphabets, month names and messages (optional)"},
    {"PRINTER.TXT", "the printouts when GUILD_PRINTER is not set, appended"},
};

// Texts start after 24 characters and wrap at 79 - 24 = 55, so a full line stays one short of 80
// columns.
constexpr std::size_t kTermWidth = 24;
constexpr std::size_t kLineWidth = 79;

void append_section(std::string& out, std::string_view title, std::span<const HelpRow> rows) {
  out += title;
  out += ":\n";
  for (const HelpRow& row : rows) {
    // The indent counts toward the column and one blank must remain before the text, so a term of
    // 21 characters still fits. The 22 of "LC_ALL, LC_CTYPE, LANG" give 24 + 1 = 25, over 24.
    std::string line = "  " + std::string(row.term);
    // A term too long for its column gets lines of its own.
    if (line.size() + 1 > kTermWidth) {
      bool first_piece = true;
      // The 4 taken off is the deeper indent of the continuation pieces.
      for (const std::string& piece : host::wrap_words(row.term, kLineWidth - 4)) {
        out += (first_piece ? "  " : "    ") + piece + "\n";
        first_piece = false;
      }
      line.clear();
    }
    // Pads a short term to the column; after the clear above it gives 24 blanks, so the text lines
    // up either way.
    line.resize(kTermWidth, ' ');
    bool first = true;
    for (const std::string& piece : host::wrap_words(row.text, kLineWidth - kTermWidth)) {
      if (!first) line = std::string(kTermWidth, ' ');
      out += line + piece + "\n";
      first = false;
    }
  }
}

}  // namespace

std::span<const HelpRow> key_rows() {
  // The roster's key table, as the README shows it, without its markdown.
  struct Rows {
    std::vector<std::string> texts;
    std::vector<HelpRow> rows;
    Rows() {
      for (const RosterKey& key : roster_keys()) {
        texts.push_back(plain_text(key.key));
        texts.push_back(plain_text(key.typing));
      }
      // The rows only view the strings, so they are made once texts has stopped growing: a
      // reallocation would leave earlier views dangling. Each key sits at an even index with its
      // typing right after it.
      for (std::size_t i = 0; i < texts.size(); i += 2) rows.push_back({texts[i], texts[i + 1]});
    }
  };
  static const Rows keys;
  return keys.rows;
}
std::span<const HelpRow> environment_rows() {
  return kEnvironment;
}
std::span<const HelpRow> file_rows() {
  return kFiles;
}

std::string keys_environment_files_text() {
  std::string out;
  append_section(out, "Keys", key_rows());
  out += "\n";
  append_section(out, "Environment", kEnvironment);
  out += "\n";
  append_section(out, "Files (in the data folder)", kFiles);
  return out;
}

}  // namespace guild::app
