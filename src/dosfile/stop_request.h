#ifndef KORVANTE_DOSFILE_STOP_REQUEST_H_
#define KORVANTE_DOSFILE_STOP_REQUEST_H_

// A stop asked for by a signal (SIGTERM, SIGHUP). The handler only notes it;
// the run acts on it at its next record or step, so that it ends through its
// error exit with the board unchanged. While the run replaces its files the
// stop waits, so that a chain is never left half replaced.

#include <functional>
#include <thread>

namespace dosfile {

// Async-signal-safe: notes `signal_number` as the reason to stop.
void RequestStop(int signal_number);

// The signal that asked for a stop, or 0; always 0 while stops are held.
int PendingStop();

// Holds (true) or releases (false) a noted stop.
void HoldStops(bool held);

// "SIGTERM", "SIGHUP": the name of a stop's signal on this host, or nullptr
// for one it has no name for.
const char* StopSignalName(int signal_number);

// A thread of the run's own that takes none of the signals: a stop is
// noted, and acted on, by the run's first thread only. Throws
// std::system_error when the host has no thread to give.
std::thread StartHelperThread(std::function<void()> body);

}  // namespace dosfile

#endif  // KORVANTE_DOSFILE_STOP_REQUEST_H_
