// velko-persist: a developer's window on the files the program keeps.
//
//   settings-defaults          the text of config.json with every default
//   settings-check FILE        read a config.json, write it back to stdout
//   session-defaults           the text of a fresh state.json
//   session-check FILE         read a state.json, write it back to stdout
//   project-save NAME          save the default session as project NAME
//   project-list               the projects, newest first
//   project-load PATH          load a project (with backup recovery), print its name
//   ls FOLDER                  the file browser's rows of FOLDER, ">" at the selection
//   guess PATH...              the sample kind guessed from each path's names
//   save-loop                  save config.json and state.json in turn, each time
//                              with other content, until killed (for crash tests);
//                              prints "saving" as it begins
//
// Warnings go to stderr; a failure prints "Error: ..." there and exits 1.
// Project commands use $HOME's documents folder like the program does.

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/path.hpp"
#include "core/utf8.hpp"
#include "fs/navigator.hpp"
#include "fs/text_file.hpp"
#include "logging/log.hpp"
#include "sample_type/classifier.hpp"
#include "settings/config.hpp"
#include "state/persistence.hpp"
#include "state/project.hpp"
#include "stderr_logging.hpp"

namespace {

int report_failure(const core::Error& error) {
  std::fflush(stdout);
  fmt::print(stderr, "Error: {}\n", error.full_message());
  return 1;
}

int print_text(const core::Result<std::string>& text) {
  if (!text) return report_failure(text.error());
  fmt::print("{}", *text);
  return 0;
}

int settings_check(const std::filesystem::path& file) {
  core::Result<std::string> text = fs::read_text_file(file);
  if (!text) return report_failure(text.error());
  core::Result<settings::SettingsConfig> config = settings::settings_from_json(*text);
  if (!config) return report_failure(config.error());
  return print_text(settings::settings_to_json_pretty(*config));
}

int session_check(const std::filesystem::path& file) {
  core::Result<std::string> text = fs::read_text_file(file);
  if (!text) return report_failure(text.error());
  core::Result<state::SessionState> session = state::session_state_from_json(*text);
  if (!session) return report_failure(session.error());
  // The writer gives every channel list, pad, loop and scene list its ten slots.
  return print_text(state::session_state_to_json(*session));
}

int project_save(std::string_view name) {
  core::Result<std::filesystem::path> path = state::project_path_for_name(name);
  if (!path) return report_failure(path.error());
  const core::SystemClock clock;
  state::ProjectFile project = state::ProjectFile::from_session(state::SessionState{}, std::string(name), clock);
  if (core::Result<void> saved = project.save(*path, clock); !saved) return report_failure(saved.error());
  fmt::print("{}\n", core::path_text(*path));
  return 0;
}

int project_list() {
  core::Result<std::vector<state::ProjectListEntry>> rows = state::list_projects();
  if (!rows) return report_failure(rows.error());
  for (const state::ProjectListEntry& row : *rows) {
    fmt::print("{}\t{}\t{} pads\t{}\n", core::strip_control_chars(row.name), row.saved_at, row.pad_count,
               core::path_text(row.path));
  }
  return 0;
}

int project_load(const std::filesystem::path& path) {
  core::Result<state::ProjectFile> project = state::ProjectFile::load(path);
  if (!project) return report_failure(project.error());
  fmt::print("{}\n", core::strip_control_chars(project->name));
  return 0;
}

int list_folder(const std::filesystem::path& folder) {
  core::Result<fs::FsNavigator> navigator = fs::FsNavigator::open(folder);
  if (!navigator) return report_failure(navigator.error());
  const std::vector<fs::FsEntry>& rows = navigator->entries();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool folder_row = rows[i].kind == fs::EntryKind::Dir;
    fmt::print("{} {}{}\n", i == navigator->selected() ? '>' : ' ', core::strip_control_chars(rows[i].name),
               folder_row ? "/" : "");
  }
  return 0;
}

int guess(std::span<const std::string> paths) {
  for (const std::string& path : paths) {
    fmt::print("{}\n", types::log_name(sample_type::guess_type_from_path(path)));
  }
  return 0;
}

// Every save goes through the program's own save functions, so a kill at any
// instant shows what a kill of the program during a save would leave.
int save_loop() {
  fmt::print("saving\n");
  std::fflush(stdout);
  for (std::uint64_t round = 0;; ++round) {
    settings::SettingsConfig config;
    config.quantization.default_amount = static_cast<std::uint8_t>(round % 101);
    if (core::Result<void> saved = config.save(); !saved) return report_failure(saved.error());
    state::SessionState session;
    session.last_directory = std::filesystem::path(fmt::format("/samples/{}", std::string(round % 64, 'x')));
    if (core::Result<void> saved = session.save(); !saved) return report_failure(saved.error());
  }
}

int usage() {
  fmt::print(stderr,
             "usage: velko-persist settings-defaults | settings-check FILE | session-defaults |\n"
             "       session-check FILE | project-save NAME | project-list | project-load PATH |\n"
             "       ls FOLDER | guess PATH... | save-loop\n");
  return 2;
}

int run(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string_view command = args[0];
  const bool one_argument = args.size() == 2;
  if (command == "settings-defaults" && args.size() == 1) {
    return print_text(settings::settings_to_json_pretty(settings::SettingsConfig{}));
  }
  if (command == "session-defaults" && args.size() == 1) {
    return print_text(state::session_state_to_json(state::SessionState{}));
  }
  if (command == "settings-check" && one_argument) return settings_check(args[1]);
  if (command == "session-check" && one_argument) return session_check(args[1]);
  if (command == "project-save" && one_argument) return project_save(args[1]);
  if (command == "project-list" && args.size() == 1) return project_list();
  if (command == "project-load" && one_argument) return project_load(args[1]);
  if (command == "ls" && one_argument) return list_folder(args[1]);
  if (command == "guess" && args.size() > 1) return guess(std::span(args).subspan(1));
  if (command == "save-loop" && args.size() == 1) return save_loop();
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  const tools::StderrLogging logging_to_stderr(logging::Filter::at_level(logging::Level::Warn));
  return run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
