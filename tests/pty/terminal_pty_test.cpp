// The terminal backend on a real pseudo-terminal: raw keys, the size check,
// the signals and the restoring of the terminal's modes. The parent keeps
// the terminal's slave side open, so it reads the modes the program left.
// Every wait polls the output or the modes with a bound; nothing asserts on
// time.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

constexpr auto WAIT_LIMIT = std::chrono::seconds(20);
constexpr int POLL_STEP_MS = 20;
// Every end: the window's own colours, everything erased, the cursor shown
// on the last row, so the shell goes on on a clean window.
const char CLEARED_AT_END[] = "\x1b[0m\x1b[H\x1b[2J\x1b[999;1H\x1b[?25h";

std::filesystem::path MakeWorkDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pty-test-XXXXXX").string();
  char *made = mkdtemp(pattern.data());
  return made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
}

bool SameModes(const termios &a, const termios &b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
    return false;
  for (int i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool IsRaw(const termios &modes) { return (modes.c_lflag & (ECHO | ICANON)) == 0; }

// True once the process has stopped (its state in /proc is T).
bool Stopped(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  size_t end = line.rfind(')'); // the name may hold blanks and parentheses
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'T';
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The output without its control sequences and cursor motions: what reads
// as text.
std::string TextOf(const std::string &output) {
  static const std::regex SEQUENCE("\x1b\\[[0-9;?]*[A-Za-z]|[\r\n\b]");
  return std::regex_replace(output, SEQUENCE, "");
}

int Count(const std::string &haystack, const std::string &needle) {
  int count = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1))
    ++count;
  return count;
}

[[noreturn]] void ExecOnTerminal(int slave, const std::filesystem::path &dir,
                                 const std::vector<std::string> &argv) {
  if (chdir(dir.c_str()) != 0) _exit(126);
  int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(err, 2);
  if (slave > 2) close(slave);
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore); // the crash case must not leave core files
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

// One program on a pseudo-terminal of its own.
class PtySession : public ::testing::Test {
protected:
  int master = -1;
  int slave = -1;
  pid_t child = -1;   // what the test waits for
  pid_t program = -1; // the program itself (below a job-control helper, or the child)
  bool ended = false;
  int status = 0;
  std::string output;
  std::filesystem::path dir;
  termios before{};

  void TearDown() override {
    if (child > 0 && !ended) {
      kill(child, SIGKILL);
      if (program != child) kill(program, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
    if (!dir.empty()) std::filesystem::remove_all(dir);
    master = slave = -1;
    child = program = -1;
    ended = false;
    status = 0;
    output.clear();
    dir.clear();
  }

  // jobControl: a helper owns the session and the program runs in a process
  // group of its own in the foreground, as under a shell, so that Ctrl-Z
  // really stops it. The program runs in a fresh folder, or in dir when the
  // test has made one.
  void Start(const std::vector<std::string> &argv, int columns, int rows, bool jobControl = false) {
    if (dir.empty()) dir = MakeWorkDir();
    ASSERT_FALSE(dir.empty());
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    int pidPipe[2];
    ASSERT_EQ(pipe(pidPipe), 0);
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(master);
      close(pidPipe[0]);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      if (!jobControl) ExecOnTerminal(slave, dir, argv);
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        ExecOnTerminal(slave, dir, argv);
      }
      setpgid(job, job);
      if (write(pidPipe[1], &job, sizeof job) != sizeof job) _exit(125);
      int jobStatus = 0;
      while (waitpid(job, &jobStatus, 0) < 0 && errno == EINTR) {}
      _exit(ExitCode(jobStatus));
    }
    close(pidPipe[1]);
    program = child;
    if (jobControl) {
      ASSERT_EQ(read(pidPipe[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    }
    close(pidPipe[0]);
  }

  void ReadOutput(int timeoutMs) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, timeoutMs) <= 0) return;
    char buffer[4096];
    ssize_t count = read(master, buffer, sizeof buffer);
    if (count > 0) output.append(buffer, static_cast<size_t>(count));
  }

  // Reads the program's output until the condition holds; false after the bound.
  bool WaitFor(const std::function<bool()> &condition, std::chrono::seconds limit = WAIT_LIMIT) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      ReadOutput(POLL_STEP_MS);
      if (!ended && waitpid(child, &status, WNOHANG) == child) ended = true;
    }
    return true;
  }

  void WaitForText(const std::string &text, int times = 1) {
    ASSERT_TRUE(WaitFor([&] { return Count(TextOf(output), text) >= times; }))
        << "waited for " << ::testing::PrintToString(text) << " x" << times << "; the terminal got "
        << ::testing::PrintToString(output);
  }

  int WaitEnd() {
    EXPECT_TRUE(WaitFor([&] { return ended; }))
        << "the program did not end; it wrote " << ::testing::PrintToString(output);
    return ExitCode(status);
  }

  void Send(const std::string &bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  termios Modes() {
    termios modes{};
    tcgetattr(slave, &modes);
    return modes;
  }

  void Resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0); // the program's process group gets SIGWINCH
  }

  // The modes are those of before, and the last bytes clear the window in
  // its own colours and show the cursor; only `lastWords` (a failure's line)
  // may follow.
  void ExpectRestored(const std::string &lastWords = "") {
    EXPECT_TRUE(SameModes(Modes(), before)) << "the terminal's modes were not restored";
    EXPECT_TRUE(WaitFor([&] { return output.ends_with(std::string(CLEARED_AT_END) + lastWords); }))
        << "the output does not end by clearing the window: " << ::testing::PrintToString(output);
  }

  // A run-time error's end: its line, as the picture showed it, stands
  // again on the cleared window, and the explanation went to standard error
  // once.
  void ExpectErrorEnd() {
    size_t at = output.find("Runtime error ");
    ASSERT_NE(at, std::string::npos) << ::testing::PrintToString(output);
    const std::string line = output.substr(at, output.find_first_of("\r\n\x1b", at) - at);
    EXPECT_TRUE(std::regex_match(line, std::regex("Runtime error [0-9]+ at \\$[0-9A-F]{8}"))) << line;
    ExpectRestored(line + "\r\n");
    EXPECT_EQ(Count(Stderr(), "\n"), 1) << Stderr();
  }

  // What was sent before the window was cleared at the end.
  std::string BeforeTheEnd() const { return output.substr(0, output.rfind(CLEARED_AT_END)); }

  std::string Stderr() {
    std::ifstream in(dir / "stderr.txt");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  void StartProbe(const char *mode, int columns = 80, int rows = 50, bool jobControl = false) {
    Start({PROBE_BIN, mode}, columns, rows, jobControl);
  }
};

// --------------------------------------------------------------- probe

TEST_F(PtySession, KeysArriveAsTheirCodesAndTheWindowIsNeitherClearedNorSwitched) {
  StartProbe("keys");
  WaitForText("PROBE READY");
  EXPECT_NE(output.find("\x1b[0;93;44mPROBE READY"), std::string::npos) << "yellow on blue";
  // The cursor is hidden before anything is drawn and stays hidden.
  EXPECT_LT(output.find("\x1b[?25l"), output.find("PROBE READY"));
  EXPECT_EQ(output.find("\x1b[?25h"), std::string::npos);
  EXPECT_TRUE(IsRaw(Modes()));
  EXPECT_TRUE((Modes().c_lflag & ISIG) != 0) << "Ctrl-C and Ctrl-Z stay signals";

  // Each step waits for the program's answer before the next bytes go.
  struct Step {
    std::string bytes;
    std::string shown;
  };
  const Step steps[] = {
      {"a", "97,"},
      {"\x1b[A", "0,72,"},
      {"\x1bOP", "0,59,"},
      {"\x1b[1;5C", "0,77,"},
      {"\r\n", "13,"},
      {"b", "98,"}, // the LF after the CR gave no second Enter
      {"\x7f", "8,"},
      {"\xc3\xa9", "130,"},
      {"\x1b[99~z", "122,"}, // the unknown sequence left
                             // nothing behind
      {"\x1b", "27,"},       // a lone Escape, once the wait for more is over
      {"\x1b[24~", "0,134,"},
  };
  std::string expected = "PROBE READY";
  for (const Step &step : steps) {
    Send(step.bytes);
    expected += step.shown;
    WaitForText(expected);
  }
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
  ExpectRestored();
  for (const char *erase : {"\x1b[2J", "\x1b[J", "\x1b[?1049h", "\x1b[?47h"})
    EXPECT_EQ(BeforeTheEnd().find(erase), std::string::npos) << ::testing::PrintToString(std::string(erase));
}

TEST_F(PtySession, KeyWaitingInAFrameLoopSeesKeysAndALoneEscape) {
  StartProbe("frames");
  WaitForText("PROBE READY");
  Send("x");
  WaitForText("PROBE READY120,");
  Send("\x1b[B");
  WaitForText("PROBE READY120,0,80,");
  Send("\x1b");
  WaitForText("PROBE READY120,0,80,27,");
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
  ExpectRestored();
}

TEST_F(PtySession, SignalsEndWithTheirExitCodesAndTheTerminalRestored) {
  struct Case {
    const char *mode;
    int sig; // SIGINT is sent as Ctrl-C typed on the terminal
    int exitCode;
  };
  const Case cases[] = {
      {"keys", SIGINT, 130},    {"frames", SIGINT, 130}, {"keys", SIGTERM, 143},
      {"frames", SIGTERM, 143}, {"keys", SIGHUP, 129},   {"frames", SIGHUP, 129},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + strsignal(c.sig));
    StartProbe(c.mode);
    WaitForText("PROBE READY");
    Send("k");
    WaitForText("PROBE READY107,");
    if (c.sig == SIGINT)
      Send("\x03");
    else
      kill(program, c.sig);
    EXPECT_EQ(WaitEnd(), c.exitCode);
    ExpectRestored();
    EXPECT_EQ(BeforeTheEnd().find("\x1b[J"), std::string::npos) << "erased before the end";
    TearDown();
  }
}

TEST_F(PtySession, AnErrorEndAndACrashRestoreTheTerminal) {
  StartProbe("keys");
  WaitForText("PROBE READY");
  Send("e");
  EXPECT_EQ(WaitEnd(), 7);
  ExpectRestored();
  TearDown();

  StartProbe("keys");
  WaitForText("PROBE READY");
  Send("!");
  WaitEnd();
  // Killed by the signal; under a sanitizer its report ends the program
  // instead, by an exit code or by abort.
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
  if (WIFSIGNALED(status)) {
    EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT) << strsignal(WTERMSIG(status));
  }
  EXPECT_TRUE(SameModes(Modes(), before)) << "the terminal's modes were not restored after the crash";
}

TEST_F(PtySession, ASmallWindowWaitsForRoomAtStartAndWhileRunning) {
  StartProbe("keys", 80, 24);
  WaitForText("This window is 80 x 24, but probe needs 80 x 50: enlarge it to go on.");
  Resize(100, 30);
  WaitForText("This window is 100 x 30");
  EXPECT_EQ(TextOf(output).find("PROBE READY"), std::string::npos) << "nothing drawn before there is room";
  Resize(100, 50);
  WaitForText("PROBE READY");

  // Shrinking while running shows the message; growing repaints the picture.
  Send("k");
  WaitForText("PROBE READY107,");
  Resize(80, 40);
  WaitForText("This window is 80 x 40");
  Resize(80, 50);
  WaitForText("PROBE READY", 2);
  WaitForText("107,", 2);

  // Ctrl-C still ends the program while it waits for room.
  Resize(60, 50);
  WaitForText("This window is 60 x 50");
  Send("\x03");
  EXPECT_EQ(WaitEnd(), 130);
  ExpectRestored();
}

// In a narrow window the message breaks between words, never inside one.
TEST_F(PtySession, TheSmallWindowMessageWrapsBetweenWords) {
  const std::string message = "This window is 30 x 10, but probe needs 80 x 50: enlarge it to go on.";
  StartProbe("keys", 30, 10);
  WaitForText("go on.");
  std::string shown = output.substr(output.find("This window"));
  shown = shown.substr(0, shown.find("go on.") + 6);
  std::string joined;
  for (size_t start = 0; start < shown.size();) {
    size_t end = shown.find('\n', start);
    std::string line = shown.substr(start, end == std::string::npos ? std::string::npos : end - start);
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    EXPECT_LE(line.size(), 30u) << line;
    joined += (joined.empty() ? "" : " ") + line;
    start = end == std::string::npos ? shown.size() : end + 1;
  }
  EXPECT_EQ(joined, message);
  Send("\x03");
  EXPECT_EQ(WaitEnd(), 130);
}

TEST_F(PtySession, SuspendGivesTheTerminalBackAndResumeRepaints) {
  StartProbe("keys", 80, 50, true);
  WaitForText("PROBE READY");
  Send("k");
  WaitForText("PROBE READY107,");
  Send("\x1a"); // Ctrl-Z
  EXPECT_TRUE(WaitFor([&] { return SameModes(Modes(), before); })) << "modes not restored while suspended";
  // The modes come back just before the program stops itself; a SIGCONT sent
  // in between would come before the stop and be lost.
  EXPECT_TRUE(WaitFor([&] { return Stopped(program); })) << "the program did not stop";
  kill(-program, SIGCONT); // what the shell's fg does
  EXPECT_TRUE(WaitFor([&] { return IsRaw(Modes()); })) << "raw mode did not come back";
  WaitForText("PROBE READY", 2);
  WaitForText("107,", 2);
  Send("j");
  WaitForText("106,");
  Send("q");
  EXPECT_EQ(WaitEnd(), 0);
  ExpectRestored();
}

// ---------------------------------------------------- without a terminal

struct PlainRun {
  int exitCode;
  std::string errors;
};

// Runs a program with standard input from /dev/null and output to a pipe.
PlainRun RunWithoutTerminal(const char *path) {
  std::filesystem::path dir = MakeWorkDir();
  int errPipe[2];
  if (pipe(errPipe) != 0) return {-1, ""};
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int none = open("/dev/null", O_RDWR);
    dup2(none, 0);
    dup2(none, 1);
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    execl(path, path, static_cast<char *>(nullptr));
    _exit(127);
  }
  close(errPipe[1]);
  std::string errors;
  char buffer[512];
  ssize_t count;
  while ((count = read(errPipe[0], buffer, sizeof buffer)) > 0)
    errors.append(buffer, static_cast<size_t>(count));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return {ExitCode(status), errors};
}

TEST(WithoutATerminal, TheProbeRefusesToStart) {
  PlainRun run = RunWithoutTerminal(PROBE_BIN);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "probe: standard input and output must be a terminal\n");
}

// ------------------------------------------------------ the programs

TEST(WithoutATerminal, EveryProgramRefusesToStart) {
  const std::pair<const char *, const char *> programs[] = {
      {GAME_BIN, "game"}, {EDITOR_BIN, "editor"}, {SETUP_BIN, "setup"}};
  for (const auto &[path, name] : programs) {
    PlainRun run = RunWithoutTerminal(path);
    EXPECT_EQ(run.exitCode, 1) << name;
    EXPECT_EQ(run.errors, std::string(name) + ": standard input and output must be a terminal\n");
  }
}

// Without a LEVELS folder the game stops at once with error 3: enough to see
// it wait for a large window, start, and end with the terminal restored.
TEST_F(PtySession, GameWaitsForALargeWindowThenStopsWithError3) {
  Start({GAME_BIN}, 80, 24);
  WaitForText("This window is 80 x 24, but game needs 80 x 50: enlarge it to go on.");
  EXPECT_EQ(TextOf(output).find("Runtime error"), std::string::npos);
  Resize(80, 50);
  WaitForText("Runtime error 3 at $");
  EXPECT_EQ(WaitEnd(), 3);
  ExpectErrorEnd();
}

// The screen starts where the shell left the cursor: asked for its position,
// the terminal answers row 7, and the error line stands there.
TEST_F(PtySession, TheFirstTextStandsWhereTheShellLeftTheCursor) {
  Start({GAME_BIN}, 80, 50);
  ASSERT_TRUE(WaitFor([&] { return output.find("\x1b[6n") != std::string::npos; })) << output;
  Send("\x1b[7;1R");
  WaitForText("Runtime error 3 at $");
  size_t text = output.find("Runtime error");
  size_t move = output.rfind("\x1b[7H", text);
  EXPECT_NE(move, std::string::npos) << ::testing::PrintToString(output);
  EXPECT_EQ(WaitEnd(), 3);
  ExpectErrorEnd();
}

TEST_F(PtySession, EditorAndSetupEndOnCtrlCAndSigterm) {
  const char *programs[] = {EDITOR_BIN, SETUP_BIN};
  for (const char *path : programs) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(path) + " " + strsignal(sig));
      Start({path}, 80, 50);
      // Drawn: something shows on the terminal.
      ASSERT_TRUE(WaitFor([&] { return TextOf(output).find_first_not_of(" \r\n") != std::string::npos; }))
          << "nothing drawn: " << ::testing::PrintToString(output);
      if (sig == SIGINT)
        Send("\x03");
      else
        kill(program, sig);
      EXPECT_EQ(WaitEnd(), 128 + sig);
      ExpectRestored();
      TearDown();
    }
  }
}

// --------------------------------------------------------------- watch

// The solution of 1-1, watched in a real terminal: + and - typed there
// reach the watcher, which says the speed each gives over the picture's
// bottom row (the window has no room beside it); space pauses and says so.
// What each speed does to the pace is checked against the backend itself
// (watch_speed_test.cpp).
const char PLAYER_GLYPH[] = "\xe2\x98\xba";
constexpr auto WATCH_LIMIT = std::chrono::seconds(60); // a bound for one run, not a measure of speed

TEST_F(PtySession, WatchSaysTheSpeedOfPlusAndMinusAndThePause) {
  dir = MakeWorkDir();
  std::filesystem::create_directory(dir / "LEVELS");
  for (const auto &entry : std::filesystem::directory_iterator(LEVELS_DIR))
    if (entry.path().extension() == ".map" || entry.path().extension() == ".mst")
      std::filesystem::copy_file(entry.path(), dir / "LEVELS" / entry.path().filename());
  std::ofstream(dir / "OPTIONS.DAT", std::ios::binary) << "4\r\n";
  std::ofstream(dir / "SAVE.DAT", std::ios::binary) << "1\r\n";
  Start({WATCH_BIN, std::string(LEVELS_DIR) + "/solutions/1-1.keys"}, 80, 50);
  ASSERT_TRUE(WaitFor([&] { return output.find(PLAYER_GLYPH) != std::string::npos; }, WATCH_LIMIT))
      << "no first frame";
  struct Step {
    const char *keys;
    const char *said;
  };
  const Step steps[] = {
      {"+", "Speed: 2x"},
      {"+", "Speed: 4x"},
      {"-", "Speed: 2x"},
      {"---", "Speed: 1/4x (the slowest"},
      {"-", "Speed: 1/4x"},
      {"+", "Speed: 1/2x"},
      {" ", "Paused: space resumes"},
  };
  for (const Step &step : steps) {
    size_t from = output.size();
    Send(step.keys);
    EXPECT_TRUE(WaitFor([&] {
      return output.find(std::string("\x1b[50;1H\x1b[0;7m") + step.said, from) != std::string::npos;
    })) << step.keys
        << " did not say " << step.said << ": " << ::testing::PrintToString(output.substr(from));
  }
  Send("x");
  EXPECT_EQ(WaitEnd(), 0);
  ExpectRestored();
}

} // namespace
