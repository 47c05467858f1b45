/*
 * Runs the built program once as a child process and returns its two output streams and how it
 * ended. RunKorvante prepares the pipes and the command words and forks; the child sets up its
 * descriptors, folder, user, environment and limits in that order and then becomes the program.
 * The parent drains both pipes before it waits, because a child blocked on a full pipe would never
 * end.
 */
#include "support/run_korvante.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace korvante_test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads both pipes to their ends; meanwhile kills the child at the deadline
// and runs the caller's probe.
void Drain(int out_fd, int err_fd, pid_t child, const RunOptions& options,
           std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  const bool kills = options.kill_after.count() > 0;
  const Clock::time_point deadline = Clock::now() + options.kill_after;
  bool killed = false;
  // An empty function means no probe; otherwise it is called on each round until it returns true.
  bool probing = static_cast<bool>(options.while_running);
  while (open_count > 0) {
    // -1 lets poll wait without limit, for when neither a deadline nor a probe is pending.
    int timeout_ms = -1;
    if (kills && !killed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - Clock::now());
      if (left.count() <= 0) {
        kill(child, SIGKILL);
        // Stops a second kill and any further deadline; the loop goes on reading what the child
        // left in the pipes.
        killed = true;
      } else {
        timeout_ms = static_cast<int>(left.count());
      }
    }
    if (probing) {
      probing = !options.while_running();
      // Wakes the loop every millisecond for the probe. This never passes the deadline, as the
      // time left is at least 1 here.
      if (probing) timeout_ms = 1;
    }
    const int ready = poll(fds, 2, timeout_ms);
    if (ready == 0) continue;
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event counts, not just POLLIN: a closed pipe may report a hang-up alone, and the read
      // then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        // poll skips a negative descriptor, so the other pipe can be read on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

// Copies of the built programs in a folder of mode 0755 under the temporary
// folder, for runs as another user: the build tree may lie in a folder only
// its owner can enter. Made by the first such run, removed at exit.
class ReachableCopies {
 public:
  ~ReachableCopies() {
    std::error_code ignored;
    // A forked child that leaves through exit() also runs this destructor and must not remove its
    // parent's folder.
    if (!folder_.empty() && getpid() == maker_) {
      std::filesystem::remove_all(folder_, ignored);
    }
  }

  const std::string& Of(const std::string& program) {
    auto found = copies_.find(program);
    if (found != copies_.end()) return found->second;
    if (folder_.empty()) {
      std::string pattern =
          (std::filesystem::temp_directory_path() / "korvante-programs-XXXXXX")
              .string();
      // mkdtemp makes the folder with mode 0700, which would shut the other user out, hence the
      // chmod.
      if (mkdtemp(pattern.data()) == nullptr ||
          chmod(pattern.c_str(), 0755) != 0) {
        throw std::runtime_error("no folder for the programs' copies");
      }
      folder_ = pattern;
      maker_ = getpid();
    }
    const std::filesystem::path copy =
        folder_ / std::filesystem::path(program).filename();
    // Throws when the target exists, so programs copied here need different file names.
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copies_.emplace(program, copy.string()).first->second;
  }

 private:
  std::filesystem::path folder_;
  pid_t maker_ = 0;
  std::map<std::string, std::string> copies_;
};

// The command words that run `program`: the program, or under an emulator
// the emulator's words and then the program.
std::vector<std::string> CommandOf(const std::string& program) {
  std::vector<std::string> words;
  const std::string emulator = KORVANTE_EMULATOR;
  // Splits at '|': "emu|-x" gives emu and -x before the program, and an empty setting adds
  // nothing.
  for (std::size_t start = 0; start < emulator.size();) {
    std::size_t end = emulator.find('|', start);
    if (end == std::string::npos) end = emulator.size();
    words.push_back(emulator.substr(start, end - start));
    start = end + 1;
  }
  words.push_back(program);
  return words;
}

}  // namespace

RunResult RunKorvante(const std::filesystem::path& folder,
                      const std::vector<std::string>& args,
                      RunOptions options) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the spare pipe ends out of the program; the copies dup2 makes as its
  // standard streams do not carry the flag.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const bool seam = !options.fault.empty() || !options.pause.empty();
  std::vector<std::string> argv_text;
  if (options.run_as != 0) {
    static ReachableCopies copies;
    argv_text = CommandOf(
        copies.Of(seam ? KORVANTE_WITH_FAULTS_PROGRAM : KORVANTE_PROGRAM));
  } else {
    argv_text = {seam ? KORVANTE_WITH_FAULTS_BINARY : KORVANTE_BINARY};
  }
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into argv_text, which must not change from here on.
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    if (null_in > STDERR_FILENO) close(null_in);
    // A named file replaces the pipe, whose text then stays empty in the result. It is opened
    // before the folder and user change, so a relative path counts from the caller's folder.
    for (const auto& [path, fd] :
         {std::pair{&options.output_file, STDOUT_FILENO},
          std::pair{&options.error_file, STDERR_FILENO}}) {
      if (path->empty()) continue;
      const int file = open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (file < 0 || dup2(file, fd) < 0) _exit(126);
      close(file);
    }
    if (options.closed_descriptor >= 0) close(options.closed_descriptor);
    if (chdir(folder.c_str()) != 0) _exit(126);
    // Enters one part at a time, so the whole may be longer than a single path can be. Empty parts
    // are skipped, so a leading slash does not lead to the root.
    for (std::size_t start = 0; start < options.enter.size();) {
      std::size_t end = options.enter.find('/', start);
      if (end == std::string::npos) end = options.enter.size();
      const std::string part = options.enter.substr(start, end - start);
      if (!part.empty() && chdir(part.c_str()) != 0) _exit(126);
      start = end + 1;
    }
    // The user goes last: without root the groups could no longer be changed. A run_as_group of 0
    // takes the user's number as the group.
    if (options.run_as != 0 &&
        (setgroups(0, nullptr) != 0 ||
         setgid(options.run_as_group != 0 ? options.run_as_group
                                          : options.run_as) != 0 ||
         setuid(options.run_as) != 0)) {
      _exit(126);
    }
    if (!options.fault.empty()) {
      setenv("KORVANTE_FAULT", options.fault.c_str(), 1);
    }
    // Shares the variable with `fault` and replaces it when both are set.
    if (!options.pause.empty()) {
      setenv("KORVANTE_FAULT", (options.pause + ":pause").c_str(), 1);
    }
    // A mapping of the caller's must not move a test's names.
    unsetenv("KORVANTE_DRIVES");
    // Comes after the unsetenv, so a mapping the test itself gives stands.
    for (const auto& [name, value] : options.environment) {
      setenv(name.c_str(), value.c_str(), 1);
    }
    // An ignored signal stays ignored across execv, so a write past the limit fails instead of
    // killing the program.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {options.file_size_limit, options.file_size_limit};
    if (options.file_size_limit != RLIM_INFINITY &&
        setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      _exit(126);
    }
    execv(argv[0], argv.data());
    // Reached when execv failed; 127 tells this from 126, a failed setup step.
    _exit(127);
  }
  // With its own write ends open, the parent would never see the pipes end.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.close_output) {
    close(out_pipe[0]);
    // Gives Drain a descriptor that ends at once, while the program's pipe has no reader left.
    out_pipe[0] = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  RunResult result;
  Drain(out_pipe[0], err_pipe[0], child, options, result.out, result.err);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace korvante_test
