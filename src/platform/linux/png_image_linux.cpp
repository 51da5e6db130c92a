/*
 * Feeds the whole PNG to a loader that accepts no other format, then hands the caller its own
 * reference to the image.
 */
#include "platform/linux/png_image_linux.h"

GdkPixbuf* decode_png(std::span<const unsigned char> png, std::string& error) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* failure = nullptr;
  GdkPixbuf* image = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), &failure) && gdk_pixbuf_loader_close(loader, &failure)) {
    image = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf; without this reference, the unref below could free it.
    if (image != nullptr) g_object_ref(image);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  if (image == nullptr) error = failure != nullptr ? failure->message : "the image could not be decoded";
  if (failure != nullptr) g_error_free(failure);
  g_object_unref(loader);
  return image;
}
