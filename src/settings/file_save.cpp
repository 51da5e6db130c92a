#include "settings/file_save.h"

#include "platform/files.h"

std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return temporary;
}

std::string not_a_file_text(const std::filesystem::path& path) {
  return path.filename().string() + " is not a regular file; changes are not saved.";
}

Status save_file(const std::filesystem::path& target, std::string_view bytes) {
  if (const Status made = create_folders(target.parent_path()); !made) return made;
  const Result<FoundFile> found = find_file(target);
  if (!found) return Status::fail(found.error);
  // A folder, FIFO or device is the user's, not a file to replace.
  if (found->kind == FileKind::other) return Status::fail(not_a_file_text(target));
  // Through a link (a dotfiles folder) the link stays and its target is
  // replaced, with the temporary beside the target: a rename stays on one
  // file system.
  const std::filesystem::path& real = found->path;
  const std::filesystem::path temporary = temporary_path_for(real);
  // What an interrupted save left, or anything planted there (a link to
  // another file): removed, never written through. A removal that fails
  // shows as the exclusive create's error.
  std::error_code ignored;
  std::filesystem::remove(temporary, ignored);
  if (const Status written = write_new_file(temporary, bytes); !written) return written;
  const Status replaced = replace_file(temporary, real);
  if (!replaced) std::filesystem::remove(temporary, ignored);
  return replaced;
}

Result<bool> keep_copy_of(const std::filesystem::path& path, const std::filesystem::path& copy) {
  const Result<FoundFile> found = find_file(path);
  if (!found) return Result<bool>::fail(found.error);
  if (found->kind != FileKind::regular) return Result<bool>::ok(false);
  if (const Status copied = copy_file_over(found->path, copy); !copied) return Result<bool>::fail(copied.error);
  return Result<bool>::ok(true);
}
