// For the unit and the end-to-end tests: what twk prints for help, stated
// once, so that both levels expect the same screen.
#pragma once

#include <string>

// What -?, /? and a command line without arguments print.
inline const std::string help_text =
    "\n\aSyntax: TWK.EXE -C# -S# <path\\filename>\n\n"
    "-C# - Sets color. # can be between 0 and 15.\n"
    "-S# - Sets number of leading spaces. # can be between 1 and 59.\n"
    "-?  - Displays a brief help screen.\n"
    "\n<path\\filename> is the path and filename to the Maximus upload log.\n";

// --help prints the same, then a line for each switch that -? keeps quiet
// about.
inline const std::string more_help_text =
    "-D<drive>=<path> - The BBS's drive <drive> is <path> on this machine.\n"
    "-N, --dry-run    - Shows what would change, and changes nothing.\n"
    "-P#              - The BBS's names are in code page #, as 437 or 866.\n"
    "-q, --quiet      - Prints nothing when the run succeeds.\n"
    "-v, --verbose    - After the summary, every line added and upload not listed.\n"
    "-W#              - Waits # seconds at most for areas other twk runs hold; 30.\n"
    "--help           - Displays this help.\n"
    "--version        - Displays the version.\n";
