// Who else has a file open, on Windows.
#include "platform/writers.h"

#include <utility>

#include "platform/runtime-win32.h"

namespace platform {
namespace {

// The processes that have a file open, as the system lists them; that
// ntdll call has no import library of its own.
struct ProcessIds {
  ULONG count;
  ULONG_PTR ids[64];
};
using QueryFile = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, ULONG);
const ULONG process_ids_using_file = 47;

}  // namespace

// With the right to append alone, every write lands at the file's end as
// the system finds it then, as the BBS's own appends do: the runtime's
// append, a seek to the end and then a write, could write over a line that
// the BBS appended in between.
Result<> open_to_append(File& placed, const std::string& host_path) {
  if (placed.handle() >= 0) return {};
  int handle = open_shared(host_path, FILE_GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE, share_all,
                           OPEN_EXISTING, _O_APPEND);
  if (handle < 0) return runtime_failure();
  File opened(handle, host_path);
  if (file_identity(opened) != placed.known_identity()) return HostError{ENOENT};
  placed = std::move(opened);
  return {};
}

// Nothing here keeps others out of a file without refusing their opens,
// and the BBS drops a line whose open was refused.
bool keep_others_out(File&) { return false; }
void let_others_in(File&) {}

// The system lists the processes that have a file open, not what for: any
// other than twk counts as a writer. Where it lists none (older systems,
// Wine), nothing tells.
Writers writers_of(File& file) {
  auto query = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  ProcessIds ids{};
  ULONG_PTR status_block[2] = {};
  if (query == nullptr ||
      query(handle_of(file.handle()), status_block, &ids, sizeof ids, process_ids_using_file) < 0)
    return Writers::unknown;
  ULONG_PTR self = GetCurrentProcessId();
  for (ULONG at = 0; at < ids.count && at < 64; ++at)
    if (ids.ids[at] != self) return Writers::some;
  return ids.count > 64 ? Writers::some : Writers::none;
}

// No lease here to keep: the same answer as writers_of. The BBS opens a
// list without sharing its deletion, so that while it has the list open,
// the system refuses the rename: nothing it writes reaches the old file
// after that.
Writers writers_from_now_of(File& file) { return writers_of(file); }

}  // namespace platform
