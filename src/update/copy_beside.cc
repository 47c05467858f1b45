/*
 * Copies a file on a second thread while the caller waits for the bytes it needs, and reports a
 * failed copy only in Finish.
 */
#include "update/copy_beside.h"

#include "dosfile/file_services.h"
#include "textio/run_error.h"

namespace update {

void CopyBeside::Start(const std::string& from, const std::string& to) {
  from_ = from;
  auto copy = [this, from, to] {
    int error = 0;
    dosfile::CopyFile(from, to, error,
                      {.no_follow_destination = true,
                       .progress = [this](std::int64_t copied) {
                         {
                           const std::lock_guard lock(mutex_);
                           copied_ = copied;
                         }
                         moved_.notify_all();
                       }});
    {
      const std::lock_guard lock(mutex_);
      error_ = error;
      ended_ = true;
    }
    moved_.notify_all();
  };
  // If no thread starts, the copy runs here to its end, so later waits return at once.
  if (!thread_.Start(this, copy)) copy();
}

bool CopyBeside::AwaitUpTo(std::int64_t end) {
  std::unique_lock lock(mutex_);
  // Testing ended_ as well frees the waiter when the copy fails or ends short of `end`.
  moved_.wait(lock, [&] { return ended_ || copied_ >= end; });
  return ended_;
}

std::int64_t CopyBeside::Finish() {
  // Stop comes first because error_ and copied_ are read below without the lock.
  thread_.Stop();
  if (error_ != 0) textio::FailWith("copy", from_, error_);
  return copied_;
}

}  // namespace update
