#include "settings/file_save.h"

#include "platform/files.h"

std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return temporary;
}

Status save_file(const std::filesystem::path& target, std::string_view bytes) {
  if (const Status made = create_folders(target.parent_path()); !made) return made;
  const std::filesystem::path temporary = temporary_path_for(target);
  // What an interrupted save left, or anything planted there (a link to
  // another file): removed, never written through. A removal that fails
  // shows as the exclusive create's error.
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  if (const Status written = write_new_file(temporary, bytes); !written) return written;
  return replace_file(temporary, target);
}
