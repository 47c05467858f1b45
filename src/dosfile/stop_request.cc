/*
 * Keeps the noted signal and the hold in two flags a handler may touch; a held stop stays noted
 * for later.
 */
#include "dosfile/stop_request.h"

#include <csignal>

namespace dosfile {
namespace {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_stops_held = 0;

}  // namespace

void RequestStop(int signal_number) { g_stop_signal = signal_number; }

int PendingStop() { return g_stops_held != 0 ? 0 : g_stop_signal; }

void HoldStops(bool held) { g_stops_held = held ? 1 : 0; }

}  // namespace dosfile
