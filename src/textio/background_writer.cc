/*
 * Runs write tasks on one helper thread shared by all callers. Start hands over a task and sets
 * busy_; Run executes it and clears busy_, which wakes whoever waits in Start, Await or Stop. The
 * mutex guards this state but is not held while a task runs.
 */
#include "textio/background_writer.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "dosfile/stop_request.h"

namespace textio {
namespace {

// One write in hand at a time: a channel's windows are two, the one being
// written and the one being filled.
class Writer {
 public:
  ~Writer() { Stop(); }

  void Stop() {
    {
      std::unique_lock lock(mutex_);
      done_.wait(lock, [&] { return !busy_; });
      stopping_ = true;
    }
    ready_.notify_all();
    if (thread_.joinable()) thread_.join();
    stopping_ = false;
  }

  bool Start(const void* owner, std::function<void()> write) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !busy_; });
    // The thread is launched on the first write, or the first after a Stop.
    if (!thread_.joinable() && !Launch()) return false;
    write_ = std::move(write);
    owner_ = owner;
    busy_ = true;
    ready_.notify_all();
    return true;
  }

  void Await(const void* owner) {
    std::unique_lock lock(mutex_);
    // With one write in hand at a time, a different owner_ means this owner's write has finished.
    done_.wait(lock, [&] { return !busy_ || owner_ != owner; });
  }

 private:
  bool Launch() {
    if (failed_) return false;
    try {
      thread_ = dosfile::StartHelperThread([this] { Run(); });
    } catch (const std::system_error&) {
      // Remembered for good: later calls return false without trying again.
      failed_ = true;
    }
    return !failed_;
  }

  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return busy_ || stopping_; });
      if (!busy_) return;
      std::function<void()> write = std::move(write_);
      lock.unlock();
      // The task must not throw, because busy_ is cleared only after it returns.
      write();
      lock.lock();
      busy_ = false;
      owner_ = nullptr;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::function<void()> write_;
  const void* owner_ = nullptr;
  bool busy_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;
};

Writer& TheWriter() {
  static Writer writer;
  return writer;
}

}  // namespace

bool StartWrite(const void* owner, std::function<void()> write) {
  return TheWriter().Start(owner, std::move(write));
}

void AwaitWrites(const void* owner) { TheWriter().Await(owner); }

void StopWrites() { TheWriter().Stop(); }

}  // namespace textio
