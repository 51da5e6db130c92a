#pragma once
// PNG bytes as a GdkPixbuf, for the tray's and the window's icons.

#include <span>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>

// Decodes PNG bytes; on failure answers null with the reason in `error`.
GdkPixbuf* decode_png(std::span<const unsigned char> png, std::string& error);
