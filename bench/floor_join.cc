// The floor of the stamping job on this machine: the same hash join over
// mmap'ed files with nothing else (no DOS names, no checks, no screen, no
// work file). Reads KORVANTE.CFG like korvante, writes copy mode's output,
// or in place a new file that it flushes and renames over the directory.
// Bench boards only; never installed.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::string_view Map(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) std::exit(1);
  if (st.st_size == 0) return {};
  void* at =
      mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (at == MAP_FAILED) std::exit(1);
  close(fd);
  return {static_cast<const char*>(at), static_cast<std::size_t>(st.st_size)};
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

std::uint64_t Hash(const char* key) {  // 13 bytes
  std::uint64_t a, b;
  std::memcpy(&a, key, 8);
  std::memcpy(&b, key + 5, 8);
  const std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full;
  return h ^ (h >> 29);
}

struct Slot {
  char key[13];
  char count[5];
  int length = -1;
};

int Number(std::string_view s) {
  int value = 0;
  for (char c : s)
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return value;
}

}  // namespace

int main() {
  std::ifstream config("KORVANTE.CFG");
  std::string dir, width_text, list, out;
  std::getline(config, dir), std::getline(config, width_text);
  std::getline(config, list), std::getline(config, out);
  for (std::string* s : {&dir, &width_text, &list, &out}) {
    if (!s->empty() && s->back() == '\r') s->pop_back();
  }
  const int width = std::atoi(width_text.c_str());

  const std::string_view items = Map(list);
  std::vector<Slot> table(std::bit_ceil(items.size() / 8 + 16));
  const std::size_t mask = table.size() - 1;
  auto find = [&](const char* key) {
    std::size_t s = Hash(key) & mask;
    while (table[s].length >= 0 && std::memcmp(table[s].key, key, 13) != 0) {
      s = (s + 1) & mask;
    }
    return &table[s];
  };
  // Pairs "NAME,COUNT" with CR LF line ends, as the bench boards have them.
  for (std::size_t at = 0; at < items.size();) {
    const std::size_t comma = items.find(',', at);
    const std::size_t end = items.find('\n', comma);
    if (comma == std::string_view::npos || end == std::string_view::npos) break;
    const std::string_view name = Trim(items.substr(at, comma - at));
    const std::string_view count =
        Trim(items.substr(comma + 1, end - 1 - comma - 1));
    at = end + 1;
    char key[13];
    std::memset(key, ' ', 13);
    std::memcpy(key, name.data(), std::min<std::size_t>(13, name.size()));
    Slot* slot = find(key);
    if (slot->length >= 0) continue;  // the first entry wins
    std::memcpy(slot->key, key, 13);
    slot->length = static_cast<int>(std::min<std::size_t>(5, count.size()));
    std::memcpy(slot->count, count.data(), slot->length);
  }

  const std::string_view lines = Map(dir);
  const std::size_t reclen = lines.find("\r\n") + 2;
  const bool in_place = width + 39 < static_cast<int>(reclen);
  const std::size_t count_at = 33 + width;
  const std::string target = in_place ? dir + ".floor-new" : out;
  const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  std::string output;
  auto flush = [&] {
    if (write(fd, output.data(), output.size()) !=
        static_cast<ssize_t>(output.size()))
      std::exit(1);
    output.clear();
  };
  for (std::size_t at = 0; at < lines.size(); at += reclen) {
    const std::string_view line = lines.substr(at, reclen);
    const Slot* hit = nullptr;
    if (line.size() >= 13 && line[0] != ' ') {
      hit = find(line.data());
      if (hit->length < 0) hit = nullptr;
    }
    char placed[8] = "00000";
    if (hit != nullptr) {
      int value = Number({hit->count, static_cast<std::size_t>(hit->length)});
      if (in_place) value += Number(line.substr(count_at, 5));
      for (int i = 4; i >= 0; --i, value /= 10)
        placed[i] = static_cast<char>('0' + value % 10);
    }
    if (in_place) {
      output.append(line);
      if (hit != nullptr)
        output.replace(output.size() - line.size() + count_at, 5, placed, 5);
    } else {
      output.append(line.substr(0, count_at));
      output.append(hit != nullptr || (line[0] != ' ' && line[0] != '\\')
                        ? placed
                        : "    .",
                    5);
      output.append(line.substr(count_at));
    }
    if (output.size() >= (1 << 20)) flush();
  }
  flush();
  if (in_place) {
    if (fsync(fd) != 0 || rename(target.c_str(), dir.c_str()) != 0) return 1;
    const int folder = open(".", O_RDONLY);
    fsync(folder);
    close(folder);
  }
  close(fd);
  return 0;
}
