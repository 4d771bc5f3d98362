// The window geometry file with many records: how long the start's load and
// the exit's save take, through the window-state plug-in as the shell runs
// it, for tables of 10,000, 40,000 and 400,000 records (or the counts given
// on the command line). Beside the save it times the earlier way of writing
// the text (building the library's order-keeping object, then printing it),
// which took time with the square of the record count; that one is left out
// past --before-max records (40,000 unless told), as it would run for many
// minutes.
//
//   ninja -C build/linux window_state_bench && build/linux/window_state_bench
//   build/linux/window_state_bench --before-max 0 1000 100000

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_windows/window_state.h"
#include "fake_shell.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using corvel::WindowRecord;
using corvel::WindowStateTable;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

WindowStateTable table_of(std::size_t records) {
  WindowStateTable table;
  std::mt19937 random(7);
  for (std::size_t i = 0; i < records; ++i) {
    WindowRecord r;
    r.width = 800 + random() % 1000;
    r.height = 600 + random() % 400;
    r.x = static_cast<std::int32_t>(random() % 3000) - 1000;
    r.y = static_cast<std::int32_t>(random() % 1000);
    r.prev_x = r.x + 10;
    r.prev_y = r.y + 10;
    r.maximized = i % 5 == 0;
    table["window-" + std::to_string(i)] = r;
  }
  return table;
}

// The text as the shell wrote it before: the whole table as the library's
// order-keeping object, printed with two-space indentation.
std::string written_the_earlier_way(const WindowStateTable& table) {
  auto root = nlohmann::ordered_json::object();
  for (const auto& [label, r] : table) {
    auto object = nlohmann::ordered_json::object();
    object["width"] = r.width;
    object["height"] = r.height;
    object["x"] = r.x;
    object["y"] = r.y;
    object["prev_x"] = r.prev_x;
    object["prev_y"] = r.prev_y;
    object["maximized"] = r.maximized;
    object["visible"] = r.visible;
    object["decorated"] = r.decorated;
    object["fullscreen"] = r.fullscreen;
    root[label] = std::move(object);
  }
  return root.dump(2);
}

struct Figures {
  std::uintmax_t file_bytes = 0;
  double load = 0;
  double save = 0;
  bool kept = false;  // every record came through the save unchanged
  double earlier = -1;
};

Figures measure(const fs::path& folder, std::size_t records, std::size_t before_max) {
  const auto table = table_of(records);
  const fs::path file = folder / ".window-state.json";
  if (!corvel::save_window_state(file, table)) std::abort();
  Figures f;
  f.file_bytes = fs::file_size(file);

  auto app = std::make_shared<corvel::testing::FakeApp>();
  corvel::WindowStatePlugin plugin(folder, {});
  auto start = Clock::now();
  (void)plugin.setup(app);
  f.load = seconds_since(start);
  start = Clock::now();
  plugin.on_run_event(app, corvel::shell::RunEvent::exit);
  f.save = seconds_since(start);
  f.kept = corvel::load_window_state(file) == table;

  if (records <= before_max) {
    start = Clock::now();
    auto text = written_the_earlier_way(table);
    f.earlier = seconds_since(start);
    if (text != corvel::serialise_window_state(table).value()) std::abort();
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t before_max = 40'000;
  std::vector<std::size_t> counts;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--before-max" && i + 1 < argc)
      before_max = std::strtoull(argv[++i], nullptr, 10);
    else
      counts.push_back(std::strtoull(argv[i], nullptr, 10));
  }
  if (counts.empty()) counts = {10'000, 40'000, 400'000};

  const fs::path folder = fs::temp_directory_path() /
                          ("corvel-window-state-bench-" + std::to_string(std::random_device()()));
  fs::create_directories(folder);
  std::printf("%10s %12s %10s %10s %6s %22s\n", "records", "file bytes", "load s", "exit save s",
              "kept", "earlier text only s");
  for (std::size_t records : counts) {
    Figures f = measure(folder, records, before_max);
    char earlier[32] = "not run";
    if (f.earlier >= 0) std::snprintf(earlier, sizeof earlier, "%.3f", f.earlier);
    std::printf("%10zu %12ju %10.3f %10.3f %6s %22s\n", records, f.file_bytes, f.load, f.save,
                f.kept ? "yes" : "NO", earlier);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
