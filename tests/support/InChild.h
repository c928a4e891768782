#pragma once
// Runs a test step in a child process, so that what it changes of the process (limits, umask,
// signals) ends with it.
#include <sys/wait.h>
#include <unistd.h>

// Runs F in a child process and returns its result: F's value, 2 when it raised, 100 when the
// child did not end normally.
template <class Fn>
int InChild(Fn F) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 3;
    try {
      code = F();
    } catch (...) {
      code = 2;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}
