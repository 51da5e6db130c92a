/*
 * Looks for a GPU render node to decide whether the page does without compositing.
 */
#include "graphics_linux.h"

#include <cstdlib>
#include <system_error>

bool has_gpu_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  // A missing or unreadable directory sets error and ends the loop, which counts as no GPU.
  for (std::filesystem::directory_iterator node(dri, error), end; !error && node != end; node.increment(error))
    if (node->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool page_paints_without_compositing() {
  if (std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE") || std::getenv("WEBKIT_FORCE_COMPOSITING_MODE")) return false;
  return !has_gpu_render_node();
}
