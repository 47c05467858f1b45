#include "textio/run_error.h"

#include <string>

#include "dosfile/dos_error.h"

namespace textio {

void Fail(std::string_view what, std::string_view name,
          std::string_view reason) {
  std::string line(what);
  line += ": ";
  line += name;
  line += ": ";
  line += reason;
  throw RunError(line);
}

void FailWith(std::string_view what, std::string_view name, int dos_error) {
  Fail(what, name, dosfile::DosErrorReason(dos_error, name));
}

}  // namespace textio
