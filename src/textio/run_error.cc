/*
 * Builds the lines of run-time errors and throws them. Fail puts the line together; FailWith first
 * gives a pending stop precedence, then turns the DOS error number into a reason and passes it to
 * Fail. NoteStep and NotedStep share one string that lives as long as the process.
 */
#include "textio/run_error.h"

#include <string>

#include "dosfile/dos_error.h"
#include "dosfile/stop_request.h"

namespace textio {

std::string NameList(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::string QuotedName(std::string_view name) {
  // The empty test comes first because front() and back() need at least one byte.
  bool quote = name.empty() || name.front() == ' ' || name.back() == ' ';
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E) quote = true;
  }
  if (!quote) return std::string(name);
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

void Fail(std::string_view what, std::string_view name,
          std::string_view reason) {
  std::string line(what);
  line += ": ";
  line += QuotedName(name);
  line += ": ";
  line += reason;
  throw RunError(line);
}

std::string WithCause(std::string reason, std::string_view cause) {
  if (!cause.empty()) {
    reason += " (";
    reason += cause;
    reason += ')';
  }
  return reason;
}

void FailWith(std::string_view what, std::string_view name, int dos_error) {
  FailWith(what, name, dos_error, {});
}

void FailWith(std::string_view what, std::string_view name, int dos_error,
              std::string_view cause) {
  // A call the stop interrupted fails too; the stop is the cause to report.
  ThrowIfStopped();
  Fail(what, name, WithCause(dosfile::DosErrorReason(dos_error, name), cause));
}

namespace {

std::string& Step() {
  static std::string step = [] {
    std::string room;
    // Assigning the first text keeps this capacity, which NoteStep then takes as its limit.
    room.reserve(512);
    room = "starting";
    return room;
  }();
  return step;
}

}  // namespace

void NoteStep(std::string_view step, std::string_view name) {
  std::string& noted = Step();
  const std::size_t room = noted.capacity();
  noted.assign(step.substr(0, room));
  // The name goes in whole or not at all. With a capacity of 512 and a step of 500 bytes, a name
  // of 11 fits (500 + 1 + 11) and one of 12 is dropped.
  if (!name.empty() && noted.size() + 1 + name.size() <= room) {
    noted += ' ';
    noted += name;
  }
}

const std::string& NotedStep() { return Step(); }

void ThrowIfStopped() {
  const int signal_number = dosfile::PendingStop();
  if (signal_number == 0) return;
  const char* name = dosfile::StopSignalName(signal_number);
  // The null test keeps a null pointer out of the string concatenation.
  throw RunError(name != nullptr
                     ? std::string("stopped by ") + name
                     : "stopped by signal " + std::to_string(signal_number));
}

}  // namespace textio
