#ifndef KORVANTE_DOSFILE_STANDARD_STREAMS_H_
#define KORVANTE_DOSFILE_STANDARD_STREAMS_H_

#include <string>
#include <string_view>

// Descriptors 0, 1 and 2 belong to the console, but a closed one is taken
// by the next file the run opens, which would then receive the screen. This
// sits with the file layer because opening /dev/null is a file open and it
// has to come before every other one.

#include "dosfile/host_ops.h"

namespace dosfile {

// Whether standard output (`stream` 1) or standard error (2) is a regular
// file, and which: a redirection may point it at a file of the board.
[[nodiscard]] int StandardStreamFile(int stream, bool& regular,
                                     FileIdentity& identity);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open.
// Returns 0 or the DOS number of a failed open.
[[nodiscard]] int OpenClosedStandardStreams();

enum class OutputResult { kWritten, kReaderGone, kFailed };

// All of `bytes` to standard output, a write that a signal interrupts
// carried on. kReaderGone when the reader went away (a closed pipe);
// kFailed, with the host's text of the error in `reason`, when the bytes
// cannot be written (a full disk, an output that stays blocked).
OutputResult WriteToStandardOutput(std::string_view bytes, std::string& reason);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_STANDARD_STREAMS_H_
