#ifndef KORVANTE_TEXTIO_HELPER_THREAD_H_
#define KORVANTE_TEXTIO_HELPER_THREAD_H_

// Work done beside the run by a second thread, one job at a time and in the
// order the jobs were started, while the run goes on with the next: a
// channel fills its next window while the system takes the last one, the
// list's next pairs are read while the last ones go into the index.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace textio {

class HelperThread {
 public:
  HelperThread() = default;
  // Waits for the last job.
  ~HelperThread() { Stop(); }
  HelperThread(const HelperThread&) = delete;
  HelperThread& operator=(const HelperThread&) = delete;

  // Starts `job` for `owner` once the job before it is done, and returns.
  // False when the host has no thread to give: nothing was started, and the
  // caller does the job itself. A job must not throw.
  bool Start(const void* owner, std::function<void()> job);

  // Returns once no job that `owner` started is under way; what the job
  // left behind is then the caller's to read.
  void Await(const void* owner);

  // Waits for the last job and ends the thread; the next Start starts
  // another. Called when the work that needed it is done, so that no thread
  // outlives it (a process that forks then has none to lose).
  void Stop();

 private:
  bool Launch();
  void Run();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::function<void()> job_;
  const void* owner_ = nullptr;
  bool busy_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace textio

#endif  // KORVANTE_TEXTIO_HELPER_THREAD_H_
