// velko-fake-server: a fake of the program's online services on 127.0.0.1,
// for the checks by hand and the end-to-end tests.
//
//   velko-fake-server MODE [MODE ARGUMENTS] [--port N] [--log FILE]
//                     [--fault PATH=404|500|garbage|cut|trickle|hang|no-length]...
//
// Modes:
//   static DIR      serves DIR's files by path
//   collector       the analytics service: takes every POST (events, OTLP logs);
//                   writes "collector started at {Unix seconds}" to stderr
//   catalogue DIR   the online catalogue: POST /graphql gives DIR/reply.json
//                   ({{BASE}} replaced by this server's address), the rest
//                   DIR's files, audio typed by extension
//
// --type PATH=TYPE (repeatable) gives the answers for PATH that content type.
//
// It prints the port it listens on as its first line (useful with --port 0,
// the default, where the system chooses) and runs until SIGINT or SIGTERM.

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/fake_collector.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_http.hpp"

namespace {

struct Mode {
  std::string_view name;
  std::string_view arguments;  // for the usage text
  std::size_t argument_count;
  std::function<test_support::HttpHandler(std::span<const std::string>)> make;
};

const std::vector<Mode>& modes() {
  static const std::vector<Mode> kModes = {
      {"static", "DIR", 1, [](std::span<const std::string> args) { return test_support::static_files(args[0]); }},
      {"collector", "", 0, [](std::span<const std::string>) { return test_support::collector_mode(); }},
      {"catalogue", "DIR", 1, [](std::span<const std::string> args) { return test_support::fake_catalogue(args[0]); }},
  };
  return kModes;
}

int usage(std::string_view problem) {
  std::cerr << "velko-fake-server: " << problem << "\n"
            << "usage: velko-fake-server MODE [ARGS] [--port N] [--log FILE] [--fault PATH=KIND]...\n"
            << "modes:\n";
  for (const Mode& mode : modes()) std::cerr << "  " << mode.name << ' ' << mode.arguments << '\n';
  std::cerr << "fault kinds: 404 500 garbage cut trickle hang no-length\n";
  return 2;
}

struct Options {
  const Mode* mode = nullptr;
  std::vector<std::string> mode_arguments;
  int port = 0;
  std::optional<std::filesystem::path> log;
  std::vector<std::pair<std::string, test_support::HttpFault>> faults;
  std::map<std::string, std::string> content_types;
};

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
    if (port > 65535) return std::nullopt;
  }
  return text.empty() ? std::nullopt : std::optional<int>(port);
}

std::variant<Options, std::string> parse(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value) {
      const auto port = parse_port(argv[++i]);
      if (!port) return std::string("--port needs a number from 0 to 65535");
      options.port = *port;
    } else if (arg == "--log" && has_value) {
      options.log = argv[++i];
    } else if (arg == "--fault" && has_value) {
      const std::string_view fault = argv[++i];
      const std::size_t equals = fault.rfind('=');
      const auto kind = equals == std::string_view::npos ? std::nullopt : test_support::parse_http_fault(fault.substr(equals + 1));
      if (!kind || equals == 0) return "bad --fault " + std::string(fault);
      options.faults.emplace_back(std::string(fault.substr(0, equals)), *kind);
    } else if (arg == "--type" && has_value) {
      const std::string_view type = argv[++i];
      const std::size_t equals = type.rfind('=');
      if (equals == std::string_view::npos || equals == 0) return "bad --type " + std::string(type);
      options.content_types[std::string(type.substr(0, equals))] = std::string(type.substr(equals + 1));
    } else if (arg.starts_with("--")) {
      return "unknown option " + std::string(arg);
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty()) return std::string("no mode given");
  for (const Mode& mode : modes()) {
    if (mode.name == positional.front()) options.mode = &mode;
  }
  if (options.mode == nullptr) return "unknown mode " + positional.front();
  options.mode_arguments.assign(positional.begin() + 1, positional.end());
  if (options.mode_arguments.size() != options.mode->argument_count) {
    return "mode " + positional.front() + " takes " + std::string(options.mode->arguments);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto parsed = parse(argc, argv);
  if (auto* problem = std::get_if<std::string>(&parsed)) return usage(*problem);
  const Options& options = std::get<Options>(parsed);

  // Blocked before the server's threads start, so that only sigwait sees them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    test_support::FakeHttpServer server(
        test_support::with_content_types(options.mode->make(options.mode_arguments), options.content_types),
        options.port);
    if (options.log) server.log_to(*options.log);
    for (const auto& [path, fault] : options.faults) server.set_fault(path, fault);
    std::cout << server.port() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& error) {
    std::cerr << "velko-fake-server: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
