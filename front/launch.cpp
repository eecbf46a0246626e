// Starting a program from the menu: the terminal is handed over, the program
// runs in the player's folder with the terminal as its own and its standard
// error going to a temporary file, the menu waits, takes the terminal back
// and keeps the first bytes of what the program said.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "front.h"

namespace {

constexpr int EXIT_NOT_STARTED = 127;
constexpr int ERROR_FD = 2;
constexpr char CANNOT_START[] = "cannot start ";
constexpr int SIGNAL_EXIT_BASE = 128;

void KeepCaptured(FrontState &state, ProgramEnd &end) {
  end.captured[0] = 0;
  if (state.captureFd < 0 || lseek(state.captureFd, 0, SEEK_SET) != 0) return;
  ssize_t count = read(state.captureFd, end.captured, CAPTURE_MAX);
  end.captured[count > 0 ? count : 0] = 0;
}

void EmptyCapture(FrontState &state) {
  if (state.captureFd < 0) return;
  if (ftruncate(state.captureFd, 0) != 0 || lseek(state.captureFd, 0, SEEK_SET) != 0) {
    close(state.captureFd);
    state.captureFd = -1;
  }
}

// In the new process: the signals the menu gave away are the program's
// again, and its standard error is the capture.
[[noreturn]] void BecomeProgram(FrontState &state, const char *path, const char *const *arguments) {
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  if (state.captureFd >= 0) dup2(state.captureFd, ERROR_FD);
  execv(path, const_cast<char *const *>(arguments));
  char line[PROGRAM_PATH_MAX + 64];
  int length = std::snprintf(line, sizeof line, "%s%s: %s\n", CANNOT_START, path, std::strerror(errno));
  if (length > 0) {
    ssize_t ignored = write(ERROR_FD, line, static_cast<size_t>(length));
    (void)ignored;
  }
  _exit(EXIT_NOT_STARTED);
}

// How the program ended, with the first bytes it wrote to standard error.
// A program that could not be started said so (BecomeProgram).
ProgramEnd EndOf(FrontState &state, pid_t child, int forkError, int status) {
  ProgramEnd end{};
  KeepCaptured(state, end);
  if (child < 0) {
    std::snprintf(end.captured, sizeof end.captured, "%s", std::strerror(forkError));
    return end;
  }
  end.signalled = WIFSIGNALED(status);
  end.code = end.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  end.started = end.signalled || end.code != EXIT_NOT_STARTED ||
                std::strncmp(end.captured, CANNOT_START, std::strlen(CANNOT_START)) != 0;
  return end;
}

volatile sig_atomic_t forwarded = 0;

void KeepSignal(int sig) { forwarded = sig; }

// Waits for the command's program: a request to end is passed on to it.
int WaitForProgram(pid_t child) {
  struct sigaction keep {};
  keep.sa_handler = KeepSignal;
  struct sigaction oldTerm {
  }, oldHangUp{}, oldInt{}, oldQuit{};
  sigaction(SIGTERM, &keep, &oldTerm);
  sigaction(SIGHUP, &keep, &oldHangUp);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
    if (forwarded != 0) kill(child, forwarded);
    forwarded = 0;
  }
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHangUp, nullptr);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return WIFSIGNALED(status) ? SIGNAL_EXIT_BASE + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

int RunProgramIn(FrontState &state, Program program, const char *const *arguments, const char *folder) {
  const char *path = state.programs[program];
  pid_t child = fork();
  if (child == 0) {
    if (folder != nullptr && chdir(folder) != 0) _exit(EXIT_NOT_STARTED);
    execv(path, const_cast<char *const *>(arguments));
    std::fprintf(stderr, "cellquest: %s%s: %s\n", CANNOT_START, path, std::strerror(errno));
    _exit(EXIT_NOT_STARTED);
  }
  if (child < 0) {
    std::fprintf(stderr, "cellquest: %s%s: %s\n", CANNOT_START, path, std::strerror(errno));
    return EXIT_NOT_STARTED;
  }
  return WaitForProgram(child);
}

void ClearToBlack() {
  static const char CLEAR[] = "\033[0;40m\033[H\033[2J\033[0m"; // the erase takes the background colour
  std::fflush(stdout);
  ssize_t ignored = write(STDOUT_FILENO, CLEAR, sizeof CLEAR - 1);
  (void)ignored;
}

void FindSelf(FrontState &state) {
  if (state.programs[PROGRAM_COMMANDS][0] != 0) return;
  ssize_t length = readlink("/proc/self/exe", state.programs[PROGRAM_COMMANDS], PROGRAM_PATH_MAX - 1);
  state.programs[PROGRAM_COMMANDS][length > 0 ? length : 0] = 0;
}

// The capture file is removed at once: only its descriptor names it, so
// nothing of it stays whatever way the menu ends.
void OpenCapture(FrontState &state) {
  const char *folder = getenv("TMPDIR");
  char pattern[PROGRAM_PATH_MAX];
  std::snprintf(pattern, sizeof pattern, "%s/cellquest-menu-XXXXXX",
                folder != nullptr && folder[0] != 0 ? folder : "/tmp");
  state.captureFd = mkostemp(pattern, O_CLOEXEC);
  if (state.captureFd >= 0) unlink(pattern);
}

ProgramEnd RunProgramQuietly(FrontState &state, Program program, const char *const *arguments) {
  EmptyCapture(state);
  pid_t child = fork();
  int forkError = errno;
  if (child == 0) {
    int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    if (state.captureFd >= 0) dup2(state.captureFd, STDOUT_FILENO);
    BecomeProgram(state, state.programs[program], arguments);
  }
  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }
  return EndOf(state, child, forkError, status);
}

ProgramEnd RunProgram(FrontState &state, Program program, const char *const *arguments) {
  const char *path = state.programs[program];
  EmptyCapture(state);
  ConsoleHandOver();
  pid_t child = fork();
  int forkError = errno;
  if (child == 0) BecomeProgram(state, path, arguments);
  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }
  ConsoleTakeBack();
  return EndOf(state, child, forkError, status);
}
