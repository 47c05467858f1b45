#include "textio/text_reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "textio/channel_table.h"
#include "textio/helper_thread.h"
#include "textio/run_error.h"
#include "textio/text.h"

namespace textio {
namespace {

// Large blocks: a download list of a million lines is read in a few hundred
// transfers.
constexpr int kBlockSize = 64 * 1024;
constexpr int kEnd = -1;
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = '\x1A';
constexpr char kNul = '\0';

HelperThread& Hasher() {
  static HelperThread hasher;
  return hasher;
}

Channel& TextChannel(int channel, std::string_view what) {
  return ChannelOfKind(channel, ChannelKind::kText, what);
}

// Takes the block just read into the channel's digest, beside the run
// where a thread can be had: the run only reads the block meanwhile.
void HashBlock(Channel& entry) {
  Sha256* const hash = entry.hash;
  const std::string_view block(entry.block.get(), entry.block_end);
  entry.hashed_bytes += static_cast<std::int64_t>(block.size());
  if (!Hasher().Start(&entry, [hash, block] { hash->Add(block); })) {
    hash->Add(block);
  }
}

// Refills the block when it is used up; false once the end (or a Ctrl-Z,
// which ends the file wherever it stands) is met.
bool HasNextByte(Channel& entry) {
  if (entry.at_end) return false;
  if (entry.block_used == entry.block_end) {
    AwaitHashing(entry);
    if (!entry.block) {
      entry.block = std::make_unique_for_overwrite<char[]>(kBlockSize);
    }
    int got = 0;
    const int error = entry.file.Read(entry.block.get(), kBlockSize, got);
    if (error != 0) FailWith("read", entry.name, error);
    entry.block_end = static_cast<std::size_t>(got);
    entry.block_used = 0;
    if (entry.hash != nullptr) HashBlock(entry);
    if (got == 0) {
      entry.at_end = true;
      return false;
    }
  }
  if (entry.block[entry.block_used] == kCtrlZ) {
    entry.at_end = true;
    return false;
  }
  return true;
}

// The next byte (0 to 255), or kEnd.
int NextByte(Channel& entry) {
  if (!HasNextByte(entry)) return kEnd;
  const char byte = entry.block[entry.block_used++];
  if (byte == kLf && entry.last_byte != kCr) entry.bare_lf = true;
  entry.last_byte = byte;
  return static_cast<unsigned char>(byte);
}

constexpr const char* kLfCause = kLfLineEndsCause;

[[noreturn]] void FailAtEnd(const Channel& entry, std::string_view what,
                            std::string_view cause_at_end) {
  Fail(what, entry.name,
       WithCause("end of file", entry.bare_lf ? kLfCause : cause_at_end));
}

// Gives back the byte just taken; it is still in the block.
void GiveBack(Channel& entry) { --entry.block_used; }

// After a CR: one LF directly behind it is consumed, anything else stays.
void SkipLfAfterCr(Channel& entry) {
  const int next = NextByte(entry);
  if (next != kEnd && next != kLf) GiveBack(entry);
}

void Collect(std::string& text, int byte, const Channel& entry,
             std::string_view what) {
  if (text.size() == static_cast<std::size_t>(kMaxTextLength)) {
    Fail(what, entry.name, "longer than 32767 bytes");
  }
  text += static_cast<char>(byte);
}

// The bytes that end a run of plain item bytes.
constexpr auto kEndsPlainRun = [] {
  std::array<bool, 256> ends{};
  for (const char c : {',', kCr, kLf, kNul, kCtrlZ}) {
    ends[static_cast<unsigned char>(c)] = true;
  }
  return ends;
}();
static_assert([] {
  for (int byte = '-'; byte < 256; ++byte) {
    if (kEndsPlainRun[static_cast<std::size_t>(byte)]) return false;
  }
  return true;
}());

// Where the run of plain bytes from `at` ends: at the first byte of
// kEndsPlainRun before `end`, else at `end`. They all lie below '-', so
// eight bytes are looked at a time for one below it, and only such a byte
// (a blank, a quote, a control byte...) is looked up: (word - n in every
// byte) & ~word marks in its high bits every byte below n < 128, and only
// bytes above a marked one falsely.
[[gnu::always_inline]] inline std::size_t PlainRunEnd(const char* block,
                                                      std::size_t at,
                                                      std::size_t end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = kOnes * 0x80;
    constexpr std::uint64_t kBelow = kOnes * '-';
    while (end - at >= sizeof(std::uint64_t)) {
      std::uint64_t word = 0;
      std::memcpy(&word, block + at, sizeof word);
      for (std::uint64_t marks = (word - kBelow) & ~word & kHighs; marks != 0;
           marks &= marks - 1) {
        const std::size_t byte =
            at + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        if (kEndsPlainRun[static_cast<unsigned char>(block[byte])]) {
          return byte;
        }
      }
      at += sizeof word;
    }
  }
  while (at < end && !kEndsPlainRun[static_cast<unsigned char>(block[at])]) {
    ++at;
  }
  return at;
}

// An unquoted item's bytes up to the next byte that is not plain (a comma,
// CR, LF, NUL or Ctrl-Z, or the block's end) taken as one run: each of them
// would be collected alone, with the same length limit.
void CollectPlainRun(std::string& text, Channel& entry, std::string_view what) {
  const char* const block = entry.block.get();
  const std::size_t at = PlainRunEnd(block, entry.block_used, entry.block_end);
  const std::size_t run = at - entry.block_used;
  if (text.size() + run > static_cast<std::size_t>(kMaxTextLength)) {
    Fail(what, entry.name, "longer than 32767 bytes");
  }
  text.append(block + entry.block_used, run);
  entry.block_used = at;
}

// Where the usual item that starts at `start` of the block ends: plain
// bytes that neither start nor end with a blank, a tab, a quote or an LF,
// up to a comma or a CR LF in the same block. Returns the item's length,
// with `next` after its comma or CR LF, or npos for any other item. The
// byte-by-byte reading gives exactly these bytes for such an item.
constexpr std::size_t kNotSimple = std::string_view::npos;

[[gnu::always_inline]] inline std::size_t SimpleItemAt(const char* block,
                                                       std::size_t end,
                                                       std::size_t start,
                                                       std::size_t& next) {
  if (start >= end) return kNotSimple;
  const char first = block[start];
  if (first == ' ' || first == '\t' || first == '"') return kNotSimple;
  const std::size_t at = PlainRunEnd(block, start, end);
  if (at == start || at == end || block[at - 1] == ' ' ||
      at - start > static_cast<std::size_t>(kMaxTextLength)) {
    return kNotSimple;
  }
  next = at + 1;
  if (block[at] == kCr) {
    if (next == end || block[next] != kLf) return kNotSimple;
    ++next;
  } else if (block[at] != ',') {
    return kNotSimple;
  }
  return at - start;
}

// The usual item, taken whole from the block; false, taking nothing, for
// any other.
bool TakeSimpleItem(Channel& entry, std::string& item) {
  if (entry.at_end) return false;
  const char* const block = entry.block.get();
  const std::size_t start = entry.block_used;
  std::size_t next = 0;
  const std::size_t length = SimpleItemAt(block, entry.block_end, start, next);
  if (length == kNotSimple) return false;
  item.assign(block + start, length);
  entry.last_byte = block[next - 1];
  entry.block_used = next;
  return true;
}

std::string UnquotedValue(std::string collected) {
  // Only leading tabs come before a quote that opens the value; a blank
  // after a tab leaves the quote an ordinary byte.
  const std::size_t after_tabs = collected.find_first_not_of('\t');
  if (after_tabs != std::string::npos && collected[after_tabs] == '"') {
    const std::size_t close = collected.find('"', after_tabs + 1);
    return collected.substr(after_tabs + 1, close == std::string::npos
                                                ? std::string::npos
                                                : close - after_tabs - 1);
  }
  const std::size_t first = collected.find_first_not_of(" \t\n");
  if (first == std::string::npos) return {};
  const std::size_t last = collected.find_last_not_of(' ');
  if (first == 0 && last + 1 == collected.size()) return collected;
  return collected.substr(first, last - first + 1);
}

}  // namespace

void AwaitHashing(Channel& entry) {
  if (entry.hash != nullptr) Hasher().Await(&entry);
}

void EndHashing(Channel& entry) {
  if (entry.hash != nullptr) Hasher().Stop();
}

void OpenTextInput(int channel, std::string_view dos_name) {
  OpenChannel(channel, dos_name, ChannelKind::kText, kBlockSize);
}

void HashTextInput(int channel, Sha256& hash) {
  TextChannel(channel, "hash").hash = &hash;
}

std::int64_t HashRestOfInput(int channel) {
  Channel& entry = TextChannel(channel, "hash");
  if (entry.hash == nullptr) return 0;
  // The block in hand was hashed whole when it was read.
  AwaitHashing(entry);
  std::string block(kBlockSize, '\0');
  for (;;) {
    int got = 0;
    const int error = entry.file.Read(block.data(), kBlockSize, got);
    if (error != 0) FailWith("read", entry.name, error);
    if (got == 0) break;
    entry.hash->Add(
        std::string_view(block.data(), static_cast<std::size_t>(got)));
    entry.hashed_bytes += got;
  }
  entry.at_end = true;
  return entry.hashed_bytes;
}

std::string ReadLine(int channel, std::string_view cause_at_end) {
  Channel& entry = TextChannel(channel, "read line");
  int byte = NextByte(entry);
  if (byte == kEnd) FailAtEnd(entry, "read line", cause_at_end);
  std::string line;
  bool after_lf = false;
  for (; byte != kEnd; byte = NextByte(entry)) {
    if (byte == kNul) continue;
    if (byte == kCr && !after_lf) {
      SkipLfAfterCr(entry);
      break;
    }
    Collect(line, byte, entry, "read line");
    after_lf = byte == kLf;
  }
  return line;
}

std::string ReadItem(int channel, std::string_view cause_at_end) {
  std::string item;
  if (!TryReadItem(channel, item)) FailItemAtEnd(channel, cause_at_end);
  return item;
}

void FailItemAtEnd(int channel, std::string_view cause_at_end) {
  FailAtEnd(TextChannel(channel, "read item"), "read item", cause_at_end);
}

std::size_t TakeSimplePairs(int channel, SimplePair* pairs, std::size_t room) {
  Channel& entry = TextChannel(channel, "read item");
  if (entry.at_end) return 0;
  const char* const block = entry.block.get();
  const std::size_t end = entry.block_end;
  std::size_t at = entry.block_used;
  std::size_t taken = 0;
  while (taken < room) {
    std::size_t count_at = 0;
    const std::size_t name = SimpleItemAt(block, end, at, count_at);
    if (name == kNotSimple || block[count_at - 1] != ',') break;
    std::size_t next = 0;
    const std::size_t count = SimpleItemAt(block, end, count_at, next);
    if (count == kNotSimple || block[next - 1] != kLf) break;
    pairs[taken++] = {{block + at, name}, {block + count_at, count}};
    at = next;
  }
  if (taken > 0) {
    entry.last_byte = kLf;
    entry.block_used = at;
  }
  return taken;
}

bool TryReadItem(int channel, std::string& item) {
  Channel& entry = TextChannel(channel, "read item");
  if (TakeSimpleItem(entry, item)) return true;
  int byte = NextByte(entry);
  while (byte == ' ') byte = NextByte(entry);
  if (byte == kEnd) return false;

  item.clear();
  if (byte == '"') {
    for (byte = NextByte(entry); byte != kEnd && byte != '"';
         byte = NextByte(entry)) {
      if (byte != kNul) Collect(item, byte, entry, "read item");
    }
    if (byte == kEnd) return true;
    do {
      byte = NextByte(entry);
    } while (byte == ' ');
    if (byte == kCr) {
      SkipLfAfterCr(entry);
    } else if (byte != ',' && byte != kEnd) {
      GiveBack(entry);
    }
    return true;
  }

  bool after_lf = false;
  for (; byte != kEnd && byte != ','; byte = NextByte(entry)) {
    if (byte == kCr) {
      if (!after_lf) {
        SkipLfAfterCr(entry);
        break;
      }
      after_lf = false;
      continue;
    }
    if (byte == kNul) continue;
    if (byte == kLf) {
      after_lf = true;
      continue;
    }
    Collect(item, byte, entry, "read item");
    CollectPlainRun(item, entry, "read item");
    after_lf = false;
  }
  item = UnquotedValue(std::move(item));
  return true;
}

bool AtEndOfFile(int channel) {
  return !HasNextByte(TextChannel(channel, "end of file"));
}

std::string LineEndCause(int channel) {
  return TextChannel(channel, "line ends").bare_lf ? kLfCause : "";
}

}  // namespace textio
