#ifndef KORVANTE_UPDATE_COPY_BESIDE_H_
#define KORVANTE_UPDATE_COPY_BESIDE_H_

// A directory file's temporary copy made on a helper thread while its pass
// goes on behind it: each window of the copy is read once the copy has
// passed it, so that the pass does not wait for the whole copy first.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "textio/helper_thread.h"

namespace update {

class CopyBeside {
 public:
  CopyBeside() = default;
  CopyBeside(const CopyBeside&) = delete;
  CopyBeside& operator=(const CopyBeside&) = delete;

  // Starts copying `from` into `to` (made here where no thread can be
  // had).
  void Start(const std::string& from, const std::string& to);
  // Returns once the copy has reached `end` or has ended; true when it has
  // ended.
  bool AwaitUpTo(std::int64_t end);
  // Waits for the copy's end: the bytes copied. Throws RunError "copy:
  // <from>: <reason>" for a copy that failed.
  std::int64_t Finish();

 private:
  std::string from_;
  std::mutex mutex_;
  std::condition_variable moved_;
  std::int64_t copied_ = 0;
  bool ended_ = false;
  int error_ = 0;
  // Last: it waits for the copy before the rest goes.
  textio::HelperThread thread_;
};

}  // namespace update

#endif  // KORVANTE_UPDATE_COPY_BESIDE_H_
