#ifndef KORVANTE_TEXTIO_TEXT_READER_H_
#define KORVANTE_TEXTIO_TEXT_READER_H_

// Sequential text input on the channels of the record layer: whole lines, or
// items separated by commas and line ends. Ctrl-Z ends a file wherever it
// stands; NUL bytes are dropped. Failures throw RunError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/sha256.h"

namespace textio {

// Opens `dos_name` for reading on the closed `channel`, in the one (shared)
// form every open has on this host. Throws for a missing file.
void OpenTextInput(int channel, std::string_view dos_name);

// The next line without its CR (LF), untrimmed. Throws at the end, with
// `cause_at_end` in parentheses after the reason unless LineEndCause has one.
std::string ReadLine(int channel, std::string_view cause_at_end = {});

// The next comma- or line-separated item, quoted or not. Throws at the end
// as ReadLine does.
std::string ReadItem(int channel, std::string_view cause_at_end = {});

// ReadItem into `item`, whose room is kept from item to item; false, with
// nothing but blanks taken, at the end, for the caller to say why with
// FailItemAtEnd.
bool TryReadItem(int channel, std::string& item);
// Two items, as nearly every pair of a download list holds them.
struct SimplePair {
  std::string_view first;   // up to its comma
  std::string_view second;  // up to its CR LF
};

// The next whole "FIRST,SECOND" CR LF pairs of the block in hand, at most
// `room` of them: only those whose two items TryReadItem would give as they
// stand, with nothing to trim or unquote. Reads nothing from the file and
// takes nothing of a pair it does not take whole; 0 when the next pair is
// any other, for TryReadItem to read. The views are valid until the
// channel's next read.
std::size_t TakeSimplePairs(int channel, SimplePair* pairs, std::size_t room);

// Throws what ReadItem throws at the end, with `cause_at_end`.
[[noreturn]] void FailItemAtEnd(int channel, std::string_view cause_at_end);

// True when the next read would meet the end; consumes nothing.
bool AtEndOfFile(int channel);

// The likely cause of a failure on a file written with Unix line ends.
inline constexpr char kLfLineEndsCause[] =
    "the file has LF line ends; KORVANTE reads DOS CR LF lines: convert it, "
    "for example with unix2dos";

// kLfLineEndsCause when an LF without a CR before it was among the bytes
// read from `channel`, else "".
std::string LineEndCause(int channel);

// From now on every block read from `channel` (open for text, nothing read
// yet) goes into `hash` as it is read, so the file is read once for its
// items and its digest.
void HashTextInput(int channel, Sha256& hash);

// Reads what is left of the file behind its items (after a Ctrl-Z) into the
// hash, and returns how many bytes the hash took in all: the file's digest
// covers every byte, as `sha256sum` reads it.
std::int64_t HashRestOfInput(int channel);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_TEXT_READER_H_
