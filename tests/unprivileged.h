// Checks that need a user whom permissions stop, also when the tests run as
// the superuser (as CI does).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

// Runs `checks` and hands back what they found wrong. Permissions do not stop
// the superuser, so as root the files of `folder` are given to the user
// nobody and the checks run in a child process as that user.
inline std::string AsUnprivileged(const std::string &folder, const std::function<std::string()> &checks) {
  if (geteuid() != 0) return checks();
  const passwd *nobody = getpwnam("nobody");
  if (nobody == nullptr) return "no user nobody to run as\n";
  if (lchown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
    return "cannot give the folder to nobody\n";
  for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
    if (lchown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      return "cannot give " + entry.path().string() + " to nobody\n";
  int result[2];
  if (pipe(result) != 0) return "no pipe\n";
  pid_t child = fork();
  if (child < 0) return "no child process\n";
  if (child == 0) {
    close(result[0]);
    std::string found =
        setgroups(0, nullptr) == 0 && setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0
            ? checks()
            : "cannot become nobody\n";
    _exit(write(result[1], found.data(), found.size()) == static_cast<ssize_t>(found.size()) ? 0 : 1);
  }
  close(result[1]);
  std::string found;
  char buffer[256];
  ssize_t count;
  while ((count = read(result[0], buffer, sizeof buffer)) > 0)
    found.append(buffer, static_cast<size_t>(count));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += "the unprivileged checks did not finish\n";
  return found;
}
