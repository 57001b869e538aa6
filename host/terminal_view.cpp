#include "terminal_view.hpp"

#include <signal.h>
#include <vte/vte.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/about.hpp"
#include "host/pack_copy.hpp"
#include "output.hpp"

namespace host_shell {
namespace {

// What the terminal widget keeps for the program it runs; freed with the widget.
struct ProgramState {
  std::function<void()> on_exit;
  GPid pid = -1;
};

constexpr const char* kStateKey = "velko-host-program";

ProgramState* state_of(GtkWidget* terminal) {
  return static_cast<ProgramState*>(g_object_get_data(G_OBJECT(terminal), kStateKey));
}

bool font_family_installed(GtkWidget* widget, std::string_view family) {
  PangoFontMap* map = pango_context_get_font_map(gtk_widget_get_pango_context(widget));
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]), std::string(family).c_str()) == 0;
  }
  g_free(families);
  return found;
}

void use_terminal_font(VteTerminal* terminal) {
  if (!font_family_installed(GTK_WIDGET(terminal), host::kTerminalFontFamily)) return;
  PangoFontDescription* font = pango_font_description_from_string(std::string(host::kTerminalFont).c_str());
  vte_terminal_set_font(terminal, font);
  pango_font_description_free(font);
}

// A NULL-terminated array of C strings that lives as long as `texts`.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

void on_spawned(VteTerminal* terminal, GPid pid, GError* error, gpointer /*user_data*/) {
  if (error != nullptr) {
    print_line(std::string("Error: Could not start velko-sampler: ") + error->message);
    return;
  }
  if (ProgramState* state = state_of(GTK_WIDGET(terminal))) state->pid = pid;
}

void on_child_exited(VteTerminal* terminal, int /*status*/, gpointer /*user_data*/) {
  ProgramState* state = state_of(GTK_WIDGET(terminal));
  if (state == nullptr) return;
  state->pid = -1;
  // Leave the signal handler first; the application ends from the main loop.
  auto* on_exit = new std::function<void()>(state->on_exit);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      on_exit, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void start_program(VteTerminal* terminal, const host::LaunchPlan& plan) {
  std::vector<std::string> argv_texts = {plan.program->string(), plan.process_name};
  argv_texts.insert(argv_texts.end(), plan.arguments.begin(), plan.arguments.end());
  std::vector<std::string> env_texts = plan.environment;
  std::vector<char*> argv = c_strings(argv_texts);
  std::vector<char*> envv = c_strings(env_texts);
  // No working folder: the program starts where the host was started. The
  // environment is exactly the plan's; the terminal adds only its own
  // identification (TERM, COLORTERM, VTE_VERSION).
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | VTE_SPAWN_NO_PARENT_ENVV |
                                              VTE_SPAWN_NO_SYSTEMD_SCOPE);
  vte_terminal_spawn_async(terminal, VTE_PTY_DEFAULT, nullptr, argv.data(), envv.data(), flags, nullptr, nullptr,
                           nullptr, -1, nullptr, on_spawned, nullptr);
}

}  // namespace

GtkWidget* create_terminal_view(const host::LaunchPlan& plan, std::function<void()> on_exit) {
  GtkWidget* widget = vte_terminal_new();
  VteTerminal* terminal = VTE_TERMINAL(widget);
  auto* state = new ProgramState{.on_exit = std::move(on_exit)};
  g_object_set_data_full(G_OBJECT(widget), kStateKey, state,
                         [](gpointer data) { delete static_cast<ProgramState*>(data); });
  g_signal_connect(widget, "child-exited", G_CALLBACK(on_child_exited), nullptr);

  gtk_widget_set_size_request(widget, host::kTerminalMinimumWidth, host::kTerminalMinimumHeight);
  gtk_widget_set_hexpand(widget, TRUE);
  gtk_widget_set_vexpand(widget, TRUE);
  use_terminal_font(terminal);

  if (!plan.program) {
    print_line(host::kMissingProgramMessage);
    return widget;
  }
  // The program starts even when the folder cannot be made; the pack copy
  // reports its own failures.
  std::error_code ignored;
  std::filesystem::create_directories(plan.data_dir, ignored);
  host::copy_factory_packs_if_needed(plan.data_dir, plan.factory_packs_dir, print_line);
  start_program(terminal, plan);
  return widget;
}

void hang_up_program(GtkWidget* terminal_view) {
  ProgramState* state = state_of(terminal_view);
  if (state == nullptr || state->pid <= 0) return;
  // The program leads its own session and process group.
  ::kill(-state->pid, SIGHUP);
  state->pid = -1;
}

}  // namespace host_shell
