// Starting a program from the menu: the terminal is handed over, the program
// runs in the player's folder with the terminal as its own and its standard
// error going to a temporary file, the menu waits, takes the terminal back
// and keeps the first bytes of what the program said.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "front.h"

namespace {

constexpr int EXIT_NOT_STARTED = 127;
constexpr int INPUT_FD = 0;
constexpr int OUTPUT_FD = 1;
constexpr int ERROR_FD = 2;
constexpr int RELAY_CHUNK = 4096;
constexpr char CANNOT_START[] = "cannot start ";
constexpr int SIZE_CHECK_MS = 100; // how often a relayed window's size is looked at
constexpr char CURSOR_QUERY[] = "\x1b[6n";
constexpr int CURSOR_QUERY_LENGTH = sizeof CURSOR_QUERY - 1;

// A program on a pseudo-terminal of the menu's, for keys typed on the
// player's behalf: `typed` goes in once the program has asked where the
// cursor is and drawn after that (so the keys do not mix with the answer),
// then every byte goes between the two terminals as it comes.
struct Relay {
  int master;
  int side; // the program's end, opened before it starts so no hang-up is seen meanwhile
  const char *typed;
  int queryMatched; // bytes of the cursor query seen so far
  bool queried;     // the program has asked; its next output means it runs
  bool typedSent;
  winsize size;
};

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

void WriteAll(int fd, const char *bytes, ssize_t count) {
  while (count > 0) {
    ssize_t written = write(fd, bytes, static_cast<size_t>(count));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= written;
  }
}

void FollowOutput(Relay &relay, const char *bytes, ssize_t count) {
  for (ssize_t i = 0; i < count; ++i) {
    if (relay.queried && !relay.typedSent) {
      WriteAll(relay.master, relay.typed, static_cast<ssize_t>(std::strlen(relay.typed)));
      relay.typedSent = true;
    }
    relay.queryMatched = bytes[i] == CURSOR_QUERY[relay.queryMatched] ? relay.queryMatched + 1
                         : bytes[i] == CURSOR_QUERY[0]                ? 1
                                                                      : 0;
    if (relay.queryMatched == CURSOR_QUERY_LENGTH) {
      relay.queried = true;
      relay.queryMatched = 0;
    }
  }
}

// A resized window resizes the program's terminal (which tells it so).
void FollowWindowSize(Relay &relay) {
  winsize now{};
  if (ioctl(OUTPUT_FD, TIOCGWINSZ, &now) != 0) return;
  if (now.ws_col == relay.size.ws_col && now.ws_row == relay.size.ws_row) return;
  relay.size = now;
  ioctl(relay.master, TIOCSWINSZ, &now);
}

// Until the program's side is closed: its output to the window, the keys to
// it. Ctrl-C and the like reach it as bytes, its own terminal makes them
// signals.
void RelayUntilClosed(Relay &relay) {
  char bytes[RELAY_CHUNK];
  for (;;) {
    pollfd fds[2] = {{relay.master, POLLIN, 0}, {INPUT_FD, POLLIN, 0}};
    int ready = poll(fds, 2, SIZE_CHECK_MS);
    FollowWindowSize(relay);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t count = read(relay.master, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return; // the program's side is closed: it has ended
      WriteAll(OUTPUT_FD, bytes, count);
      FollowOutput(relay, bytes, count);
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t count = read(INPUT_FD, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return; // the window is gone
      WriteAll(relay.master, bytes, count);
    }
  }
}

// The program's terminal gets the window's modes and size; the window
// itself passes every byte unchanged meanwhile.
bool OpenRelay(Relay &relay, termios &windowModes) {
  relay.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (relay.master < 0) return false;
  char name[PROGRAM_PATH_MAX];
  relay.side = -1;
  if (grantpt(relay.master) == 0 && unlockpt(relay.master) == 0 && tcgetattr(INPUT_FD, &windowModes) == 0 &&
      ptsname_r(relay.master, name, sizeof name) == 0)
    relay.side = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (relay.side < 0) {
    close(relay.master);
    return false;
  }
  tcsetattr(relay.side, TCSANOW, &windowModes);
  ioctl(OUTPUT_FD, TIOCGWINSZ, &relay.size);
  ioctl(relay.side, TIOCSWINSZ, &relay.size);
  return true;
}

[[noreturn]] void BecomeRelayedProgram(FrontState &state, const Relay &relay, const char *path,
                                       const char *const *arguments) {
  setsid();
  ioctl(relay.side, TIOCSCTTY, 0);
  dup2(relay.side, INPUT_FD);
  dup2(relay.side, OUTPUT_FD);
  if (state.captureFd < 0) dup2(relay.side, ERROR_FD);
  BecomeProgram(state, path, arguments);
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

} // namespace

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

ProgramEnd RunProgramTyping(FrontState &state, Program program, const char *const *arguments,
                            const char *typed) {
  ProgramEnd end{};
  Relay relay{};
  relay.typed = typed;
  termios windowModes{};
  EmptyCapture(state);
  ConsoleHandOver();
  if (!OpenRelay(relay, windowModes)) {
    int openError = errno;
    ConsoleTakeBack();
    std::snprintf(end.captured, sizeof end.captured, "no pseudo-terminal to start it on: %s",
                  std::strerror(openError));
    return end;
  }
  termios passing = windowModes;
  cfmakeraw(&passing);
  tcsetattr(INPUT_FD, TCSADRAIN, &passing);
  pid_t child = fork();
  int forkError = errno;
  if (child == 0) BecomeRelayedProgram(state, relay, state.programs[program], arguments);
  close(relay.side);
  int status = 0;
  if (child > 0) {
    RelayUntilClosed(relay);
    kill(child, SIGHUP); // only when the window went away first; it has ended otherwise
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
  }
  close(relay.master);
  tcsetattr(INPUT_FD, TCSADRAIN, &windowModes);
  ConsoleTakeBack();
  return EndOf(state, child, forkError, status);
}
