#include "platform/temp_file.h"

namespace platform {

TempFile::~TempFile() {
  if (done || file.host_path.empty()) return;
  remove_host_path(file.host_path);
}

bool create_temp(TempFile& temp, const std::string& name, const File& model) {
  temp.name = name;
  return create_exclusive(temp.file, name, model);
}

bool finish_temp(TempFile& temp, TextWriter& writer) {
  return flush_text(writer) && flush_to_disk(temp.file);
}

}  // namespace platform
