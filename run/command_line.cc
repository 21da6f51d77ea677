#include "run/command_line.h"

#include <climits>

#include "platform/console.h"
#include "platform/process.h"
#include "run/fatal.h"
#include "uploadlog/text_scan.h"

namespace {

// The number after a switch letter: white space, a sign, decimal digits,
// anything after ignored, no digits giving 0. A number past 32 bits comes
// out as LLONG_MAX or LLONG_MIN, out of every range, instead of wrapping.
long long switch_number(const std::string& argument) {
  std::size_t i = 2;
  while (i < argument.size() && is_white_space(argument[i])) ++i;
  bool negative = i < argument.size() && argument[i] == '-';
  if (i < argument.size() && (argument[i] == '-' || argument[i] == '+')) ++i;
  long long value = 0;
  for (; i < argument.size() && argument[i] >= '0' && argument[i] <= '9'; ++i) {
    value = value * 10 + (argument[i] - '0');
    if (value > INT_MAX + 1LL) return negative ? LLONG_MIN : LLONG_MAX;
  }
  return negative ? -value : value;
}

void add_colour(Settings& settings, const std::string& argument) {
  long long colour = switch_number(argument);
  if (settings.colour_count == 4) fatal_error("Too many colors selected", 12);
  if (colour < 0 || colour > 15) fatal_error("Invalid color selection", 11);
  const char sequence[] = {0x16, 0x01, 0x10,
                           static_cast<char>(0x80 + colour)};
  settings.colours[settings.colour_count++].assign(sequence, 4);
}

void set_spacing(Settings& settings, const std::string& argument) {
  long long spaces = switch_number(argument);
  if (spaces < 1 || spaces > 59) fatal_error("Invalid spacing parameter!", 6);
  settings.indent.assign(static_cast<std::size_t>(spaces), ' ');
}

char switch_letter(const std::string& argument) {
  char letter = argument.size() > 1 ? argument[1] : '\0';
  return (letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter;
}

}  // namespace

void show_help() {
  say("\n\aSyntax: ");
  say("TWK.EXE -C# -S# <path\\filename>\n\n");
  say("-C# - Sets color. # can be between 0 and 15.\n");
  say("-S# - Sets number of leading spaces. # can be between 1 and 59.\n");
  say("-?  - Displays a brief help screen.\n");
  say("\n<path\\filename> is the path and filename to the Maximus upload log.\n");
  throw RunEnd{0};
}

void parse_command_line(Settings& settings,
                        const std::vector<std::string>& arguments) {
  if (arguments.empty()) show_help();
  bool invalid = false;
  for (const std::string& argument : arguments) {
    if (!is_switch(argument)) {
      settings.log_path = argument;
    } else if (argument == "--help") {
      show_help();
    } else if (argument == "--version") {
      throw RunEnd{0};  // the banner, already printed, is the answer
    } else if (switch_letter(argument) == 'C') {
      add_colour(settings, argument);
    } else if (switch_letter(argument) == 'S') {
      set_spacing(settings, argument);
    } else if (switch_letter(argument) == '?') {
      show_help();
    } else {
      say("Invalid switch: " + argument + "\n");
      invalid = true;
    }
  }
  if (invalid) fatal_error("Ending: Invalid parameters!\n", 13);
}
