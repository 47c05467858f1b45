/*
 * Runs jobs one at a time on a thread launched at first need: Start fills the single slot under
 * the mutex, and Run clears busy_ only once the job has returned.
 */
#include "textio/helper_thread.h"

#include <system_error>
#include <utility>

#include "dosfile/stop_request.h"

namespace textio {

bool HelperThread::Start(const void* owner, std::function<void()> job) {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return !busy_; });
  if (!thread_.joinable() && !Launch()) return false;
  job_ = std::move(job);
  owner_ = owner;
  busy_ = true;
  ready_.notify_all();
  return true;
}

void HelperThread::Await(const void* owner) {
  std::unique_lock lock(mutex_);
  // Start waits out the job before it, so another owner in the slot means this owner's jobs are
  // done.
  done_.wait(lock, [&] { return !busy_ || owner_ != owner; });
}

void HelperThread::Stop() {
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !busy_; });
    stopping_ = true;
  }
  ready_.notify_all();
  if (thread_.joinable()) thread_.join();
  // Reset only after the join; left true, it would make the next thread's Run return while idle.
  stopping_ = false;
}

bool HelperThread::Launch() {
  if (failed_) return false;
  try {
    thread_ = dosfile::StartHelperThread([this] { Run(); });
  } catch (const std::system_error&) {
    // Never reset, so later Starts return false without another try.
    failed_ = true;
  }
  return !failed_;
}

void HelperThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [&] { return busy_ || stopping_; });
    if (!busy_) return;
    std::function<void()> job = std::move(job_);
    lock.unlock();
    job();
    lock.lock();
    busy_ = false;
    owner_ = nullptr;
    done_.notify_all();
  }
}

}  // namespace textio
