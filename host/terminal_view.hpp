#pragma once
// The terminal that fills the host's window and the program it runs.

#include <gtk/gtk.h>

#include <functional>

#include "host/launch_plan.hpp"

namespace host_shell {

// Creates the terminal widget (the default palette, "Hack 14" when that font
// is installed, at least 800 x 600 pixels) and starts the plan's program in
// it, after preparing the data folder and the factory packs. Without a
// program it prints the message and leaves the terminal empty. When the
// program exits, whatever its status, `on_exit` runs from the main loop.
GtkWidget* create_terminal_view(const host::LaunchPlan& plan, std::function<void()> on_exit);

// Hangs up the program in the terminal (SIGHUP to its process group), as a
// terminal does when its window closes; it then shuts down by itself. Nothing
// happens when no program runs.
void hang_up_program(GtkWidget* terminal_view);

}  // namespace host_shell
