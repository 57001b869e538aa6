// velko-host: the terminal program in a window of its own. One window,
// "Velko Zuzuzir", filled by a terminal in which the velko-sampler beside this
// executable runs on ~/Documents/Velko Zuzuzir; a menu with the About window
// and the update check. The application ends when its window closes or the
// program exits. The host takes no key: everything typed reaches the program.

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/about.hpp"
#include "host/launch_plan.hpp"
#include "host/release_check.hpp"
#include "host/updater_controller.hpp"
#include "platform/executable_path.hpp"
#include "platform/folders.hpp"
#include "terminal_view.hpp"
#include "update/jobs.hpp"
#include "update_dialog.hpp"

// The toolkit keeps its one-time allocations until the process ends; the leak
// checker of the test build would report them and turn every exit into a
// failure. Memory errors are still caught.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

namespace stdfs = std::filesystem;

constexpr guint kUpdatePollMilliseconds = 100;

struct Host {
  host::LaunchPlan plan;
  host::UpdaterController updater;
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
  GtkWidget* terminal = nullptr;
  GSimpleAction* check_action = nullptr;
  guint update_poll = 0;
};

stdfs::path executable_dir(const char* argv0) {
  if (auto path = platform::executable_path()) return path->parent_path();
  std::error_code ignored;
  return stdfs::absolute(argv0, ignored).parent_path();
}

stdfs::path home_dir() {
  if (auto home = platform::home_dir()) return *home;
  return g_get_home_dir();
}

gboolean poll_update_check(gpointer data) {
  auto* self = static_cast<Host*>(data);
  if (auto text = self->updater.poll()) host_shell::show_update_dialog(self->window, *text);
  if (self->updater.checking()) return G_SOURCE_CONTINUE;
  self->update_poll = 0;
  return G_SOURCE_REMOVE;
}

void follow_update_check(Host& self) {
  if (self.update_poll == 0 && self.updater.checking()) {
    self.update_poll = g_timeout_add(kUpdatePollMilliseconds, poll_update_check, &self);
  }
}

void show_about(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  const std::string title(host::kAboutMenuItem);
  const std::string name(host::kApplicationName);
  const std::string version(host::kApplicationVersion);
  const std::string credits(host::kCredits);
  gtk_show_about_dialog(self->window, "program-name", name.c_str(), "version", version.c_str(), "comments",
                        credits.c_str(), "title", title.c_str(), nullptr);
}

void check_for_updates(GSimpleAction*, GVariant*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  self->updater.check_for_updates();
  follow_update_check(*self);
}

void add_actions(Host& self) {
  const std::string about_name(host::kAboutAction);
  const std::string check_name(host::kCheckForUpdatesAction);
  GSimpleAction* about = g_simple_action_new(about_name.c_str(), nullptr);
  g_signal_connect(about, "activate", G_CALLBACK(show_about), &self);
  g_action_map_add_action(G_ACTION_MAP(self.application), G_ACTION(about));
  g_object_unref(about);

  self.check_action = g_simple_action_new(check_name.c_str(), nullptr);
  g_signal_connect(self.check_action, "activate", G_CALLBACK(check_for_updates), &self);
  g_action_map_add_action(G_ACTION_MAP(self.application), G_ACTION(self.check_action));
  self.updater.observe_can_check(
      [action = self.check_action](bool can_check) { g_simple_action_set_enabled(action, can_check); });
}

// The menu button's menu: the About item, a divider, the update item.
GMenuModel* create_menu() {
  GMenu* menu = g_menu_new();
  GMenu* about = g_menu_new();
  g_menu_append(about, std::string(host::kAboutMenuItem).c_str(), ("app." + std::string(host::kAboutAction)).c_str());
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(about));
  g_object_unref(about);
  GMenu* updates = g_menu_new();
  g_menu_append(updates, std::string(host::kCheckForUpdatesMenuItem).c_str(),
                ("app." + std::string(host::kCheckForUpdatesAction)).c_str());
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(updates));
  g_object_unref(updates);
  return G_MENU_MODEL(menu);
}

GtkWidget* create_header_bar() {
  GtkWidget* bar = gtk_header_bar_new();
  // The bar shows no title; the window keeps its title for the window list.
  gtk_header_bar_set_title_widget(GTK_HEADER_BAR(bar), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  GMenuModel* menu = create_menu();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), menu);
  g_object_unref(menu);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), button);
  // Nothing in the bar takes the keyboard focus: F10 would otherwise move it
  // there from the terminal, and every key belongs to the program.
  gtk_widget_set_can_focus(bar, FALSE);
  return bar;
}

gboolean on_close_request(GtkWindow*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  // As any terminal does: the program hangs up, saves its session and ends
  // by itself; the host does not wait for it.
  if (self->terminal != nullptr) host_shell::hang_up_program(self->terminal);
  return FALSE;
}

void present_window(Host& self) {
  if (self.window != nullptr) {
    gtk_window_present(self.window);
    return;
  }
  GtkWidget* window = gtk_application_window_new(self.application);
  self.window = GTK_WINDOW(window);
  gtk_window_set_title(self.window, std::string(host::kWindowTitle).c_str());
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
  gtk_window_set_titlebar(self.window, create_header_bar());
  g_signal_connect(window, "close-request", G_CALLBACK(on_close_request), &self);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* host = static_cast<Host*>(data);
                     host->window = nullptr;
                     host->terminal = nullptr;
                   }),
                   &self);

  GApplication* application = G_APPLICATION(self.application);
  self.terminal = host_shell::create_terminal_view(self.plan, [application] { g_application_quit(application); });
  gtk_window_set_child(self.window, self.terminal);
  gtk_window_present(self.window);
  gtk_widget_grab_focus(self.terminal);
}

void on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<Host*>(data);
  add_actions(*self);
  self->updater.start();
  follow_update_check(*self);
}

void on_activate(GApplication*, gpointer data) { present_window(*static_cast<Host*>(data)); }

// Files or addresses handed to the application are never opened or read:
// a second start only brings the running window to the front.
void on_open(GApplication*, gpointer, gint, gchar*, gpointer data) { present_window(*static_cast<Host*>(data)); }

}  // namespace

int main(int argc, char** argv) {
  Host self{
      .plan = host::plan_launch(executable_dir(argv[0]), home_dir(), host::read_process_environment),
      .updater = host::UpdaterController(host::release_check_starter(), host::download_page()),
  };
  self.application = gtk_application_new(std::string(host::kApplicationId).c_str(), G_APPLICATION_HANDLES_OPEN);
  g_signal_connect(self.application, "startup", G_CALLBACK(on_startup), &self);
  g_signal_connect(self.application, "activate", G_CALLBACK(on_activate), &self);
  g_signal_connect(self.application, "open", G_CALLBACK(on_open), &self);
  const int status = g_application_run(G_APPLICATION(self.application), argc, argv);
  // A check still running ends here; its answer is no longer wanted.
  update::stop_jobs();
  if (self.update_poll != 0) g_source_remove(self.update_poll);
  if (self.check_action != nullptr) g_object_unref(self.check_action);
  g_object_unref(self.application);
  return status;
}
