#ifndef KORVANTE_TEXTIO_TEXT_READER_H_
#define KORVANTE_TEXTIO_TEXT_READER_H_

// Sequential text input on the channels of the record layer: whole lines, or
// items separated by commas and line ends. Ctrl-Z ends a file wherever it
// stands; NUL bytes are dropped. Failures throw RunError.

#include <string>
#include <string_view>

namespace textio {

// Opens `dos_name` for reading on the closed `channel`, in the one (shared)
// form every open has on this host. Throws for a missing file.
void OpenTextInput(int channel, std::string_view dos_name);

// The next line without its CR (LF), untrimmed. Throws at the end.
std::string ReadLine(int channel);

// The next comma- or line-separated item, quoted or not. Throws at the end.
std::string ReadItem(int channel);

// True when the next read would meet the end; consumes nothing.
bool AtEndOfFile(int channel);

}  // namespace textio

#endif  // KORVANTE_TEXTIO_TEXT_READER_H_
