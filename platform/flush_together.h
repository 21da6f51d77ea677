// Flushing many files to stable storage at once.
//
// A run that annotates thousands of lists flushes each new list before the
// first is put in place, and each list's directory before the log is
// marked. A journaling file system commits the flushes that are in flight
// together, in one journal commit, so a few threads that each flush one
// file after another finish in a fraction of the time that one thread
// flushing them all in turn takes, and every guarantee stays: each call
// below returns only once every one of its files is on stable storage, or
// says which was not. (Flushing the whole file system instead would flush
// every other program's data on it too.)
//
// Each thread flushes one file at a time; one that the host refuses for
// want of memory or descriptors ends the run as exhausted, once the others
// are done, as everywhere in the host layer.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/file.h"
#include "platform/result.h"

namespace platform {

// Has everything written to each of files reach stable storage: how each
// went, in the order of files.
std::vector<Result<>> flush_files_together(const std::vector<File*>& files);

// Has the directory of each of files record on stable storage the names
// given in it, with no more than may_open of them open at once besides
// those that names keeps open: how each went, in the order of files.
std::vector<Result<>> flush_directories_together(const HostNames& names,
                                                 const std::vector<const File*>& files,
                                                 std::size_t may_open);

}  // namespace platform
