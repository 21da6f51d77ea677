#include "platform/temp_file.h"

namespace platform {

TempFile::~TempFile() {
  if (done || file.host_path.empty()) return;
  close_file(file);  // some hosts cannot remove a file that is open
  remove_host_path(file.host_path);
}

bool create_temp(TempFile& temp, const std::string& name, const File& model) {
  temp.name = name;
  return create_exclusive(temp.file, name, model);
}

}  // namespace platform
