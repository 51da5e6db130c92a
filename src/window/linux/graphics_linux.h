#pragma once
// Whether the page composites its layers, decided per machine. WebKit
// composites through OpenGL; without a GPU that is Mesa's software renderer,
// which costs the page's process about twice the memory and draws the studio
// no faster than painting without layers does.

#include <filesystem>

// A GPU the session may render with shows as a DRM render node
// (renderD128, ...) in `dri`.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

// True when the page should paint without compositing: no GPU, and the user
// has not asked WebKit for either mode (WEBKIT_DISABLE_COMPOSITING_MODE,
// WEBKIT_FORCE_COMPOSITING_MODE), which then decides as usual.
bool page_paints_without_compositing();
