#ifndef KORVANTE_TEXTIO_BACKGROUND_WRITER_H_
#define KORVANTE_TEXTIO_BACKGROUND_WRITER_H_

// Writes made by a second thread, one at a time and in the order they were
// started, so that a channel fills its next window while the system takes
// the last one. Internal to textio.

#include <functional>

namespace textio {

// Starts `write` once the write before it is done, and returns. False when
// no thread can be had: nothing was started, and the caller writes itself.
bool StartWrite(const void* owner, std::function<void()> write);

// Returns once no write that `owner` started is under way; what the write
// left behind is then the caller's to read.
void AwaitWrites(const void* owner);

// Waits for the last write and ends the writer thread; the next StartWrite
// starts another. Called once the channels are closed, so that no thread
// outlives them (a process that forks then has none to lose).
void StopWrites();

}  // namespace textio

#endif  // KORVANTE_TEXTIO_BACKGROUND_WRITER_H_
