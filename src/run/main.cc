#include <exception>

#include "run/start.h"

int main(int argc, char* argv[]) {
  // The one error trap: every failure of the run ends through ErrorExit.
  try {
    return run::Start(argc, argv);
  } catch (const std::exception& error) {
    return run::ErrorExit(error.what());
  }
}
