#include "run/command_line.h"

#include <climits>

#include "base/ascii.h"
#include "base/exit_status.h"
#include "base/run_end.h"
#include "platform/console.h"
#include "platform/host_names.h"
#include "run/switch_rule.h"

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

// The colour's AVATAR sequence goes into the next of the four slots.
void add_colour(Settings& settings, const std::string& argument, const std::string& printed) {
  long long colour = switch_number(argument);
  if (settings.colour_count == 4)
    fatal_error("Too many colors selected", exit_status::too_many_colours, printed,
                {{argument, 0, "the annotation line has four colours at most"}});
  if (colour < 0 || colour > 15)
    fatal_error("Invalid color selection", exit_status::bad_colour, printed,
                {{argument, 0, "a colour is a number from 0 to 15"}});
  const char sequence[] = {0x16, 0x01, 0x10, static_cast<char>(0x80 + colour)};
  settings.style.colours[settings.colour_count++].assign(sequence, 4);
}

void set_spacing(Settings& settings, const std::string& argument, const std::string& printed) {
  long long spaces = switch_number(argument);
  if (spaces < 1 || spaces > 59)
    fatal_error("Invalid spacing parameter!", exit_status::bad_spacing, printed,
                {{argument, 0, "the spacing is a number from 1 to 59"}});
  settings.style.indent.assign(static_cast<std::size_t>(spaces), ' ');
}

// "-W#": how long to wait for areas another run holds; false out of range.
bool set_wait(Settings& settings, const std::string& argument) {
  long long seconds = switch_number(argument);
  if (argument.size() < 3 || seconds < 0 || seconds > 3600) return false;
  settings.wait_seconds = static_cast<int>(seconds);
  return true;
}

// "-P#": the code page the BBS writes its names in; false for a number that
// names no code page this host knows.
bool set_code_page(Settings& settings, const std::string& argument) {
  long long code_page = switch_number(argument);
  if (argument.size() < 3 || code_page < 1 || code_page > 65535 ||
      !platform::is_code_page(static_cast<platform::CodePage>(code_page)))
    return false;
  settings.code_page = static_cast<unsigned>(code_page);
  return true;
}

// "-D<letter>=<host path>": where a drive of the BBS is on this host. A
// later map for the same letter replaces an earlier one. Returns false for
// a map without a letter from A to Z, without "=" or without a path.
bool add_drive_map(Settings& settings, const std::string& argument) {
  if (argument.size() < 5 || argument[3] != '=') return false;
  char letter = upper_case(argument.substr(2, 1))[0];
  if (letter < 'A' || letter > 'Z') return false;
  settings.drives[letter] = argument.substr(4);
  return true;
}

// The argument, a name of the host's, as the messages show names: in the
// BBS's code page, as far as the switches before it set one.
std::string invalid_switch(const Settings& settings, const std::string& argument) {
  return "Invalid switch: " + platform::bbs_form(argument, settings.code_page) + "\n";
}

char switch_letter(const std::string& argument) {
  char letter = argument.size() > 1 ? argument[1] : '\0';
  return (letter >= 'a' && letter <= 'z') ? letter - 'a' + 'A' : letter;
}

// Whether argument is the one-letter switch letter, or its long form.
bool is_flag(const std::string& argument, char letter, const char* long_form) {
  return argument == long_form ||
         (is_switch(argument) && argument.size() == 2 && switch_letter(argument) == letter);
}

// Why an argument that is no switch of twk's was refused.
Refused not_a_switch(const std::string& argument) {
  if (switch_letter(argument) == 'D')
    return {argument, 0, "a drive map is -D<letter>=<path>, as in -DC=/srv/bbs"};
  return {argument, 0, "not a switch of twk's; twk --help lists them"};
}

const char help_text[] =
    "\n\aSyntax: TWK.EXE -C# -S# <path\\filename>\n\n"
    "-C# - Sets color. # can be between 0 and 15.\n"
    "-S# - Sets number of leading spaces. # can be between 1 and 59.\n"
    "-?  - Displays a brief help screen.\n"
    "\n<path\\filename> is the path and filename to the Maximus upload log.\n";

// What --help says besides, of the switches that -? keeps quiet about.
const char more_help[] =
    "-D<drive>=<path> - The BBS's drive <drive> is <path> on this machine.\n"
    "-N, --dry-run    - Shows what would change, and changes nothing.\n"
    "-P#              - The BBS's names are in code page #, as 437 or 866.\n"
    "-q, --quiet      - Prints nothing when the run succeeds.\n"
    "-v, --verbose    - After the summary, every line added and upload not listed.\n"
    "-W#              - Waits # seconds at most for areas other twk runs hold; 30.\n"
    "--help           - Displays this help.\n"
    "--version        - Displays the version.\n";

[[noreturn]] void show_help(const std::string& printed, bool more = false) {
  throw RunEnd{exit_status::success, printed + help_text + (more ? more_help : "")};
}

}  // namespace

bool asks_quiet(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (is_flag(argument, 'Q', "--quiet")) return true;
  return false;
}

void parse_command_line(Settings& settings, const std::vector<std::string>& arguments) {
  std::string printed;  // an "Invalid switch" line for each, so far
  std::vector<Refused> refused;
  if (arguments.empty()) show_help(printed);
  for (const std::string& argument : arguments) {
    if (!is_switch(argument)) {
      settings.log_paths.push_back(argument);
    } else if (argument == "--help") {
      show_help(printed, true);
    } else if (argument == "--dry-run") {
      settings.preview = true;
    } else if (argument == "--version") {
      throw RunEnd{exit_status::success, printed};  // the banner is the answer
    } else if (switch_letter(argument) == 'C') {
      add_colour(settings, argument, printed);
    } else if (switch_letter(argument) == 'S') {
      set_spacing(settings, argument, printed);
    } else if (switch_letter(argument) == '?') {
      show_help(printed);
    } else if (switch_letter(argument) == 'D') {
      if (add_drive_map(settings, argument)) continue;
      printed += invalid_switch(settings, argument);
      refused.push_back(not_a_switch(argument));
    } else if (switch_letter(argument) == 'W') {
      if (set_wait(settings, argument)) continue;
      printed += invalid_switch(settings, argument);
      refused.push_back({argument, 0, "the wait is a number of seconds from 0 to 3600"});
    } else if (switch_letter(argument) == 'P') {
      if (set_code_page(settings, argument)) continue;
      printed += invalid_switch(settings, argument);
      refused.push_back({argument, 0, "a code page is a number this host knows, as 437 or 866"});
    } else if (switch_letter(argument) == 'N' && argument.size() == 2) {
      settings.preview = true;
    } else if (is_flag(argument, 'Q', "--quiet")) {
      settings.quiet = true;
    } else if (is_flag(argument, 'V', "--verbose")) {
      settings.verbose = true;
    } else {
      printed += invalid_switch(settings, argument);
      refused.push_back(not_a_switch(argument));
    }
  }
  if (!printed.empty())
    fatal_error("Ending: Invalid parameters!\n", exit_status::bad_switch, printed,
                std::move(refused));
  if (settings.log_paths.empty()) settings.log_paths.push_back("UL.LOG");
  // The logs are named as the BBS names its files, and looked up so.
  for (std::string& log_path : settings.log_paths)
    log_path = platform::bbs_form(log_path, settings.code_page);
}
