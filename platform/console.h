// The console: standard output, where every message and the summary go,
// and standard error, where the reason lines go.
#pragma once

#include <string_view>

// Writes text to standard output; each "\n" in it is the host's line break.
void say(std::string_view text);

// Writes text to standard error, after everything said so far: a reason
// line stands where it is told, also where both streams go to one place.
void tell(std::string_view text);

// Writes text to standard error as tell does, but at once also while the
// console collects: what a quiet run tells whatever its end.
void tell_now(std::string_view text);

// From now on keeps what is said and told, in order, instead of writing it:
// a quiet run that succeeds drops it, any other end writes it all.
void collect_console();

// Forgets what collect_console kept: nothing of it is ever written.
void drop_console();

// Hands everything said and told so far to the host (at every end of the
// run), what was collected first.
void flush_console();
