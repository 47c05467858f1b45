#ifndef KORVANTE_TEXTIO_RUN_ERROR_H_
#define KORVANTE_TEXTIO_RUN_ERROR_H_

#include <stdexcept>
#include <string>

namespace textio {

// The one run-time error of the program. The text and file layers throw it,
// nothing but the entry catches it, and its text becomes the error line:
// "<what failed>: <DOS name, where a file is concerned>: <reason>".
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace textio

#endif  // KORVANTE_TEXTIO_RUN_ERROR_H_
