/*
 * Binds the shared sorted-path lookup to the page's embedded files.
 */
#include "embedded/embedded_ui.h"

const EmbeddedFile* find_embedded_file(std::string_view path) { return find_in(embedded_files(), path); }
