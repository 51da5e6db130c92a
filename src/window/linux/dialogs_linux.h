#pragma once
// GTK's file dialogs for the window process: GtkFileChooserNative, which is
// the desktop portal's dialog where there is one and GTK's own otherwise.
// Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtk/gtk.h>

struct FileDialogRequest {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_SAVE;
  std::string title;
  std::string accept_label;    // "_Save"
  std::string suggested_name;  // save only
  std::string filter_name;     // save only; no filter when empty
  std::string pattern;
};

// Shows the dialog modal to `parent` and returns; `chosen` follows on the
// event loop when it closes, with nothing when it was cancelled.
void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> chosen);
