// The annotation pass: below each uploaded file's line in its directory's
// FILES.BBS, an annotation line; the old list kept as FILES.ORG.
//
// All or nothing: every directory's new list is written to FILES.TMP and
// flushed to disk before any FILES.BBS is replaced, and every replacement
// is on disk before the pass returns. A fatal error before
// that point removes every FILES.TMP of the run, so "0 changes made" holds.
#pragma once

#include "pending/pending_list.h"
#include "run/settings.h"

// Annotates the file list of every pending directory; returns the
// annotation lines written.
int annotate_file_lists(PendingList& pending, const Settings& settings);
