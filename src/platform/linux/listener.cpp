#include "platform/listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string_view>

namespace corvel::platform {
namespace {

constexpr std::string_view kListening = "0A";

// The kernel's tables print each 32-bit word of an address in host order.
std::string word_text(std::uint32_t word) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", word);
  return text;
}

const std::string kLoopback4 = word_text(htonl(INADDR_LOOPBACK));
const std::string kAny4 = word_text(0);
const std::string kMappedLoopback6 =
    word_text(0) + word_text(0) + word_text(htonl(0xFFFF)) + word_text(htonl(INADDR_LOOPBACK));
const std::string kAny6(32, '0');

struct TableEntry {  // a listening socket in the kernel's table
  unsigned long inode = 0;
  unsigned long uid = 0;
};

// The listening sockets of /proc/net/tcp or tcp6 on `port`, sorted into those
// bound to the loopback address itself and those bound to every address.
struct Found {
  std::vector<TableEntry> exact;
  std::vector<TableEntry> any;
};

bool read_table(const char* path, std::uint16_t port, const std::string& exact,
                const std::string& any, Found& found) {
  std::ifstream table(path);
  if (!table) return false;
  char port_text[5];
  std::snprintf(port_text, sizeof port_text, "%04X", port);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits;
    TableEntry socket;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
          socket.uid >> timer >> socket.inode))
      continue;
    auto colon = local.find(':');
    if (state != kListening || colon == std::string::npos || local.substr(colon + 1) != port_text)
      continue;
    const auto address = local.substr(0, colon);
    if (address == exact) found.exact.push_back(socket);
    if (address == any) found.any.push_back(socket);
  }
  return true;
}

std::optional<std::uint32_t> number(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The socket inodes among the descriptors of `pid`; none when they cannot be
// read (another user's process, or one that has ended).
std::set<unsigned long> socket_inodes(std::uint32_t pid) {
  std::set<unsigned long> inodes;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return inodes;
  while (const dirent* item = readdir(dir)) {
    char target[64];
    const std::string link = folder + "/" + item->d_name;
    ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
    if (size <= 0) continue;
    std::string_view text(target, static_cast<std::size_t>(size));
    if (!text.starts_with("socket:[") || !text.ends_with("]")) continue;
    unsigned long inode = 0;
    std::from_chars(text.data() + 8, text.data() + text.size() - 1, inode);
    inodes.insert(inode);
  }
  closedir(dir);
  return inodes;
}

std::vector<std::uint32_t> all_pids() {
  std::vector<std::uint32_t> pids;
  DIR* dir = opendir("/proc");
  if (!dir) return pids;
  while (const dirent* item = readdir(dir))
    if (auto pid = number(item->d_name)) pids.push_back(*pid);
  closedir(dir);
  return pids;
}

std::string program_name(std::uint32_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Which process holds each inode, looking through `search_first` and then,
// only for what is still missing, through every process we may look into.
std::map<unsigned long, std::uint32_t> holders(std::set<unsigned long> wanted,
                                               const std::vector<std::uint32_t>& search_first) {
  std::map<unsigned long, std::uint32_t> found;
  auto search = [&](const std::vector<std::uint32_t>& pids) {
    for (std::uint32_t pid : pids) {
      if (wanted.empty()) return;
      for (unsigned long inode : socket_inodes(pid))
        if (wanted.erase(inode)) found.emplace(inode, pid);
    }
  };
  search(search_first);
  search(all_pids());
  return found;
}

}  // namespace

Result<std::vector<Listener>> loopback_listeners(std::uint16_t port,
                                                 const std::vector<std::uint32_t>& search_first) {
  Found found;
  if (!read_table("/proc/net/tcp", port, kLoopback4, kAny4, found))
    return fail("/proc/net/tcp cannot be read");
  // Without IPv6 there is no table, and no socket of that kind either.
  read_table("/proc/net/tcp6", port, kMappedLoopback6, kAny6, found);
  const auto& sockets = found.exact.empty() ? found.any : found.exact;

  std::set<unsigned long> inodes;
  for (const auto& socket : sockets) inodes.insert(socket.inode);
  const auto held = holders(inodes, search_first);
  std::vector<Listener> listeners;
  for (const auto& socket : sockets) {
    Listener listener;
    listener.other_user = socket.uid != geteuid();
    if (auto holder = held.find(socket.inode); holder != held.end()) {
      listener.pid = holder->second;
      listener.program = program_name(holder->second);
    }
    listeners.push_back(std::move(listener));
  }
  return listeners;
}

}  // namespace corvel::platform
