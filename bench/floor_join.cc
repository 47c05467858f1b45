// The floor of the stamping job on this machine: the fastest plain hash join
// of the list against the directory files that gives the same bytes, with
// nothing else (no DOS names, no checks beyond the layout, no screen, no
// work file). Reads KORVANTE.CFG like korvante; writes copy mode's output or
// in place each file of the CH(...) chain anew, and like korvante flushes
// each new file, renames it over its name and flushes the folder.
//
// It takes the list as NAME,COUNT lines of digit counts and directory files
// of whole CR LF records; anything else ends it with exit status 1, never
// with a different file. Bench boards only; never installed.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name = {}) {
  std::fprintf(stderr, "floor_join: %s %s\n", what, name.c_str());
  std::exit(1);
}

struct Mapped {
  const char* data = nullptr;
  std::size_t size = 0;
};

Mapped Map(int fd, std::size_t size) {
  Mapped m;
  m.size = size;
  if (size != 0) {
    void* at =
        mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (at == MAP_FAILED) Fail("cannot map a file");
    m.data = static_cast<const char*>(at);
  }
  return m;
}

Mapped Map(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) Fail("cannot open", path);
  const Mapped m = Map(fd, static_cast<std::size_t>(st.st_size));
  close(fd);
  return m;
}

std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

constexpr std::uint64_t kLow5 = (std::uint64_t{1} << 40) - 1;

// A 13-byte name as two words: bytes 0-7 and bytes 8-12. A slot keeps the
// count + 1 in the top three bytes of the second word; 0 marks it empty.
struct Key {
  std::uint64_t lo, hi;
};

Key KeyAt(const char* p) { return {Load8(p), Load8(p + 8) & kLow5}; }

struct alignas(16) Slot {
  std::uint64_t lo, hi;
};

class Index {
 public:
  // Sized once from the list's size: a slot for every 8 bytes, about two
  // for every pair of a board's list. A list of shorter pairs makes it grow.
  explicit Index(std::size_t bytes) {
    Allocate(std::bit_width(bytes / 8 + 16));
  }

  static std::uint64_t Hash(Key k) {
    return (k.lo ^ (k.hi * 0xC2B2AE3D27D4EB4Full)) * 0x9E3779B97F4A7C15ull;
  }
  void Prefetch(std::uint64_t hash) const {
    __builtin_prefetch(&slots_[Home(hash)]);
  }

  // The first entry of a name wins.
  void Insert(Key k, std::uint64_t hash, std::uint32_t count) {
    if (used_ == size_ / 8 * 7) Grow();
    const std::size_t mask = size_ - 1;
    for (std::size_t s = Home(hash);; s = (s + 1) & mask) {
      Slot& slot = slots_[s];
      if (slot.hi == 0) {
        slot.lo = k.lo;
        slot.hi = k.hi | std::uint64_t{count + 1} << 40;
        ++used_;
        return;
      }
      if (slot.lo == k.lo && (slot.hi & kLow5) == k.hi) return;
    }
  }

  // The count + 1, or 0 for a name not listed.
  std::uint32_t Find(Key k, std::uint64_t hash) const {
    const std::size_t mask = size_ - 1;
    for (std::size_t s = Home(hash);; s = (s + 1) & mask) {
      const Slot& slot = slots_[s];
      if (slot.hi == 0) return 0;
      if (slot.lo == k.lo && (slot.hi & kLow5) == k.hi)
        return static_cast<std::uint32_t>(slot.hi >> 40);
    }
  }

 private:
  std::size_t Home(std::uint64_t hash) const { return hash >> (64 - bits_); }

  void Allocate(int bits) {
    bits_ = bits;
    size_ = std::size_t{1} << bits;
    used_ = 0;
    void* at = mmap(nullptr, size_ * sizeof(Slot), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) Fail("no memory for the index");
    // Large pages: fewer faults and TLB misses on random slots.
    madvise(at, size_ * sizeof(Slot), MADV_HUGEPAGE);
    slots_ = static_cast<Slot*>(at);
  }

  void Grow() {
    Slot* const old = slots_;
    const std::size_t old_size = size_;
    Allocate(bits_ + 1);
    for (std::size_t s = 0; s < old_size; ++s) {
      if (old[s].hi == 0) continue;
      const Key k{old[s].lo, old[s].hi & kLow5};
      Insert(k, Hash(k), static_cast<std::uint32_t>(old[s].hi >> 40) - 1);
    }
    munmap(old, old_size * sizeof(Slot));
  }

  int bits_ = 0;
  std::size_t size_ = 0, used_ = 0;
  Slot* slots_ = nullptr;
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// "NAME,COUNT" lines (CR LF or LF), items trimmed of blanks; the count's
// first 5 characters count, as the references read them. A Ctrl-Z at a
// line's start ends the list. The pairs are loaded a few ahead of their
// insertion so that the cache misses overlap.
void ReadList(const Mapped& list, Index& index) {
  constexpr int kAhead = 16;
  struct Pending {
    Key key;
    std::uint64_t hash;
    std::uint32_t count;
  } ring[kAhead];
  int held = 0, next = 0;
  const char* p = list.data;
  const char* const end = p + list.size;
  while (p < end && *p != '\x1a') {
    const char* comma = static_cast<const char*>(std::memchr(p, ',', end - p));
    if (comma == nullptr) Fail("download list: a name without its count");
    const char* name = p;
    const char* name_end = comma;
    while (name < name_end && Blank(*name)) ++name;
    while (name_end > name && Blank(name_end[-1])) --name_end;
    const char* c = comma + 1;
    while (c < end && Blank(*c)) ++c;
    std::uint32_t count = 0;
    int digits = 0;
    for (; c < end && *c >= '0' && *c <= '9'; ++c, ++digits) {
      if (digits < 5) count = count * 10 + static_cast<std::uint32_t>(*c - '0');
    }
    while (c < end && Blank(*c)) ++c;
    if (c < end && *c == '\r') ++c;
    if (digits == 0 || (c < end && *c != '\n'))
      Fail("download list: not NAME,COUNT lines of digit counts");
    p = c + 1;
    char key[16];
    std::memset(key, ' ', 16);
    std::memcpy(key, name, std::min<std::size_t>(13, name_end - name));
    Pending& slot = ring[next];
    if (held == kAhead) {
      index.Insert(slot.key, slot.hash, slot.count);
    } else {
      ++held;
    }
    slot.key = KeyAt(key);
    slot.hash = Index::Hash(slot.key);
    slot.count = count;
    index.Prefetch(slot.hash);
    next = (next + 1) % kAhead;
  }
  // The held pairs in their order: the oldest is at `next` once the ring is
  // full, at 0 before.
  for (int i = 0, at = held == kAhead ? next : 0; i < held;
       ++i, at = (at + 1) % kAhead)
    index.Insert(ring[at].key, ring[at].hash, ring[at].count);
}

// Blanks are ignored; "." or nothing reads as 0.
std::uint32_t OldCount(const char* p) {
  std::uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c != ' ' && c != '.') {
      Fail("a count column that is not a number");
    }
  }
  return value;
}

void Put5(char* at, std::uint32_t value) {
  if (value > 99999) Fail("a count that does not fit its column");
  for (int i = 4; i >= 0; --i, value /= 10)
    at[i] = static_cast<char>('0' + value % 10);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n <= 0) Fail("cannot write the new file");
    data += n, size -= static_cast<std::size_t>(n);
  }
}

// Stamps the records of `in` into `fd`: read and written in blocks small
// enough to stay in the cache, each line looked up once, the lines a few
// ahead loaded first; the written part handed to the disk as it grows so
// that the flush at the end finds little left to do.
void Stamp(const char* data, std::size_t size, std::size_t reclen,
           std::size_t count_at, bool in_place, const Index& index, int fd) {
  constexpr std::size_t kAhead = 8;
  constexpr std::size_t kBlockLines = 4096;
  constexpr off_t kWriteBehind = 8 << 20;
  const std::size_t outlen = in_place ? reclen : reclen + 5;
  // No larger than the file: a chain of small files pays no big block each.
  char* const out_block = static_cast<char*>(
      std::malloc(std::min(kBlockLines, size / reclen + 1) * outlen));
  if (out_block == nullptr) Fail("no memory for the block");
  off_t written = 0, handed = 0;
  std::uint64_t hashes[kAhead];
  for (std::size_t done = 0; done < size;) {
    const std::size_t lines = std::min(kBlockLines, (size - done) / reclen);
    const std::size_t bytes = lines * reclen;
    const char* const in_block = data + done;
    done += bytes;
    auto hash_of = [&](std::size_t i) {
      return Index::Hash(KeyAt(in_block + i * reclen));
    };
    for (std::size_t i = 0; i < kAhead && i < lines; ++i) {
      hashes[i] = hash_of(i);
      index.Prefetch(hashes[i]);
    }
    char* out = out_block;
    for (std::size_t i = 0; i < lines; ++i, out += outlen) {
      const char* line = in_block + i * reclen;
      if (line[reclen - 2] != '\r' || line[reclen - 1] != '\n')
        Fail("a line of another length than the first");
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < lines) {
        hashes[i % kAhead] = hash_of(i + kAhead);
        index.Prefetch(hashes[i % kAhead]);
      }
      const std::uint32_t hit =
          line[0] != ' ' ? index.Find(KeyAt(line), hash) : 0;
      if (in_place) {
        std::memcpy(out, line, reclen);
        if (hit != 0) Put5(out + count_at, hit - 1 + OldCount(line + count_at));
        continue;
      }
      if (line == data &&
          (std::memcmp(line, "\\FMS ", 5) == 0 || line[0] == ' ')) {
        // A header stays whole and gains the new column as blanks at its end.
        std::memcpy(out, line, reclen - 2);
        std::memcpy(out + reclen - 2, "     \r\n", 7);
        continue;
      }
      std::memcpy(out, line, count_at);
      if (hit != 0) {
        Put5(out + count_at, hit - 1);
      } else {
        std::memcpy(out + count_at,
                    line[0] == ' ' || line[0] == '\\' ? "    ." : "00000", 5);
      }
      std::memcpy(out + count_at + 5, line + count_at, reclen - count_at);
    }
    WriteAll(fd, out_block, out - out_block);
    written += out - out_block;
    if (written - handed >= kWriteBehind) {
      sync_file_range(fd, handed, written - handed, SYNC_FILE_RANGE_WRITE);
      handed = written;
    }
  }
  std::free(out_block);
}

// A new file beside `path`, stamped, flushed and renamed over `path`, the
// folder flushed after: korvante's replacement.
void Replace(const std::string& path, const char* in, std::size_t size,
             mode_t mode, std::size_t reclen, std::size_t count_at,
             bool in_place, const Index& index) {
  const std::string temp = path + ".floor-new";
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail("cannot create", temp);
  if (in_place) fchmod(fd, mode);
  Stamp(in, size, reclen, count_at, in_place, index, fd);
  if (fsync(fd) != 0 || close(fd) != 0) Fail("cannot flush", temp);
  if (rename(temp.c_str(), path.c_str()) != 0) Fail("cannot rename", temp);
  // The folder stays open for the next file of the chain, which is most
  // often in the same one.
  static std::string folder_name;
  static int folder = -1;
  const std::size_t slash = path.rfind('/');
  const std::string name =
      slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (folder < 0 || name != folder_name) {
    if (folder >= 0) close(folder);
    folder = open(name.c_str(), O_RDONLY | O_DIRECTORY);
    folder_name = name;
  }
  // Some file systems refuse to flush a folder; the rename stands then.
  if (folder >= 0) fsync(folder);
}

std::string NextInChain(const char* first, std::size_t length) {
  const std::string line(first, length);
  const std::size_t open = line.find("CH(");
  if (open == std::string::npos) return {};
  const std::size_t close = line.find(')', open + 3);
  if (close == std::string::npos) return {};
  return line.substr(open + 3, close - open - 3);
}

std::string ConfigLine(std::FILE* config) {
  std::string line;
  for (int c; (c = std::fgetc(config)) != EOF && c != '\n';)
    line.push_back(static_cast<char>(c));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int main() {
  std::FILE* config = std::fopen("KORVANTE.CFG", "rb");
  if (config == nullptr) Fail("no KORVANTE.CFG");
  std::string dir = ConfigLine(config);
  const int width = std::atoi(ConfigLine(config).c_str());
  const std::string list = ConfigLine(config);
  const std::string out = ConfigLine(config);
  std::fclose(config);

  const Mapped items = Map(list);
  Index index(items.size);
  ReadList(items, index);

  int in = open(dir.c_str(), O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) Fail("cannot open", dir);
  Mapped m;
  char first[4096];
  const ssize_t head = pread(in, first, sizeof first, 0);
  const char* crlf =
      head > 0 ? static_cast<const char*>(memmem(first, head, "\r\n", 2))
               : nullptr;
  if (crlf == nullptr) Fail("no line in the first 4 KiB of", dir);
  const std::size_t reclen = crlf - first + 2;
  const bool in_place = width + 39 < static_cast<int>(reclen);
  const std::size_t count_at = 33 + width;
  if (in_place ? reclen < count_at + 10 : reclen != count_at + 5)
    Fail("lines of another length than the width gives");
  if (reclen < 16) Fail("lines too short");
  if (!in_place) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size % reclen != 0) Fail("a short last line in", dir);
    m = Map(in, size);
    Replace(out, m.data, size, 0, reclen, count_at, false, index);
    return 0;
  }
  // The chain: the first file fixes the record length; a chain that comes
  // back ends.
  std::set<std::pair<dev_t, ino_t>> seen;
  while (seen.insert({st.st_dev, st.st_ino}).second) {
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size == 0 || size % reclen != 0)
      Fail("empty or a short last line in", dir);
    const ssize_t got = pread(in, first, reclen - 2, 0);
    if (got != static_cast<ssize_t>(reclen - 2)) Fail("cannot read", dir);
    const std::string next = NextInChain(first, reclen - 2);
    m = Map(in, size);
    Replace(dir, m.data, size, st.st_mode & 07777, reclen, count_at, true,
            index);
    munmap(const_cast<char*>(m.data), m.size);
    close(in);
    if (next.empty()) break;
    dir = next;
    in = open(dir.c_str(), O_RDONLY);
    if (in < 0 || fstat(in, &st) != 0) Fail("cannot open", dir);
  }
  return 0;
}
