/*
 * Opens a native GTK file chooser and reports the outcome through a callback instead of waiting
 * for it. show_file_dialog configures the chooser and attaches a heap-allocated PendingDialog
 * holding the callback. When the response signal arrives, on_response reads the path, lets go of
 * the record and the dialog, and only then calls back.
 */
#include "window/linux/dialogs_linux.h"

namespace {

struct PendingDialog {
  std::function<void(std::optional<std::filesystem::path>)> chosen;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  std::optional<std::filesystem::path> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Null even after an accept means the choice has no local path; the caller then sees the same
    // empty result as for a cancel.
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = std::filesystem::path(name);
      g_free(name);
    }
  }
  // Moved to a local because the record that holds it is deleted before the call.
  auto chosen = std::move(pending->chosen);
  delete pending;
  // The dialog is let go before the answer: the answer may open the next one.
  gtk_native_dialog_hide(dialog);
  g_object_unref(dialog);
  chosen(std::move(path));
}

}  // namespace

void show_file_dialog(GtkWindow* parent, const FileDialogRequest& request,
                      std::function<void(std::optional<std::filesystem::path>)> chosen) {
  GtkFileChooserNative* native = gtk_file_chooser_native_new(request.title.c_str(), parent, request.action,
                                                             request.accept_label.c_str(), "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.suggested_name.c_str());
  }
  if (!request.filter_name.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    gtk_file_filter_add_pattern(filter, request.pattern.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  // on_response takes over the record and the reference to native, so neither is freed here.
  g_signal_connect(native, "response", G_CALLBACK(on_response), new PendingDialog{std::move(chosen)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}
