/*
 * Builds a fixed-size window around one wrapped text and an OK button and presents it without
 * waiting for an answer. Each call makes a new window, which GTK keeps until it is destroyed.
 */
#include "update_dialog.hpp"

#include "host/updater_controller.hpp"

namespace host_shell {

void show_update_dialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog = gtk_window_new();
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, std::string(host::kUpdateDialogTitle).c_str());
  gtk_window_set_resizable(window, FALSE);
  // With a parent, the dialog stays above it and is destroyed with it; without one it stands
  // alone.
  if (parent != nullptr) {
    gtk_window_set_transient_for(window, parent);
    gtk_window_set_destroy_with_parent(window, TRUE);
  }

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(box, 18);
  gtk_widget_set_margin_bottom(box, 18);
  gtk_widget_set_margin_start(box, 18);
  gtk_widget_set_margin_end(box, 18);
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);
  gtk_box_append(GTK_BOX(box), label);
  GtkWidget* ok = gtk_button_new_with_label("OK");
  gtk_widget_set_halign(ok, GTK_ALIGN_END);
  // Swapped, so that the handler gets the dialog, not the button, as its first argument.
  g_signal_connect_swapped(ok, "clicked", G_CALLBACK(gtk_window_destroy), dialog);
  gtk_box_append(GTK_BOX(box), ok);
  gtk_window_set_child(window, box);
  gtk_window_set_default_widget(window, ok);
  gtk_window_present(window);
}

}  // namespace host_shell
