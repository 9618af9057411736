// The options block: collating sequence, alphabets, month names, critical-error texts, AM/PM.
// Built in, and replaced at start-up by OPTIONS.CTL when one is found (current folder, then
// PATH) with the right header and all 1359 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace guild::options {

constexpr std::size_t kBlockSize = 1359;
using Block = std::array<std::uint8_t, kBlockSize>;

const Block& block();
// True once OPTIONS.CTL was loaded: string comparison and key encoding then use the weights.
bool loaded();
std::uint8_t weight(std::uint8_t c);

// Looks for OPTIONS.CTL and loads it; false (built-in block kept) when missing, short or with
// another header. The first file found that opens decides; later folders are not tried.
bool load_options_file();
// Loads from a given path (tests).
bool load_from(const std::string& path);
// Back to the built-in block, not loaded.
void reset();

// Texts of the block (zero-terminated fields).
std::string_view upper_alphabet();
std::string_view lower_alphabet();
std::string_view month_abbreviation(int month);  // 1..12
std::string_view month_name(int month);          // 1..12
std::string_view action_text();                  // "Action:"
std::string_view during_text();                  // " during "
std::string_view read_text();
std::string_view write_text();
std::string_view error_on_disk_text();
std::string_view error_on_text();
std::string_view critical_description(int index);  // 0..8
std::string_view critical_answer(int index);       // 0..3: abort, ignore, retry, fail lines
std::string_view answer_letters();                 // "ARIF"
std::string_view no_help_text();                   // "No help is available"
std::string_view help_file_missing_text();         // "Help file cannot be found"
std::string_view no_help_topic_text();             // "No help for this topic can be found"
std::string_view am_text();
std::string_view pm_text();

}  // namespace guild::options
