#pragma once
// The window that shows an update check's answer.

#include <gtk/gtk.h>

#include <string>

namespace host_shell {

// A small window "Check for Updates" over `parent` (which may be null) with
// the text and an OK button. It does not keep the application running once
// the main window is gone.
void show_update_dialog(GtkWindow* parent, const std::string& text);

}  // namespace host_shell
