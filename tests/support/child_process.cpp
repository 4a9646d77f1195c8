/*
 * Builds an environment list, runs a program with its output sent to a file, and reads files back
 * whole. A caller hands the result of EnvironmentWith to RunChild and, once that has returned, can
 * load the output with ReadWhole. Nothing is kept between calls; the inherited variables come from
 * the process's `environ`.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace fxtest {

namespace {

// Without an '=' find gives npos and the whole string is the name; "A=b=c" gives "A".
std::string Name(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set, const std::vector<std::string>& unset) {
  std::vector<std::string> names = unset;
  for (const std::string& s : set) names.push_back(Name(s));
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool keep = true;
    for (const std::string& name : names) keep = keep && Name(*e) != name;
    if (keep) env.emplace_back(*e);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& output) {
  std::vector<char*> argv, envp;
  // The pointers borrow the strings' buffers, so `args` and `env` must stay unchanged until the
  // spawn; each array ends with a null.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order, so standard output is already the file here. Both streams then share
  // one file offset and don't overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::ofstream(output) << "cannot start " << args[0] << ": " << std::strerror(rc) << "\n";
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // An exit code of 3 gives 3; a child ended by signal 9 gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fxtest
