#include "commands.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "harness.h"
#include "process.h"

extern char** environ;

CommandResult RunShell(const std::string& command, const std::string& dir,
                       const std::vector<std::pair<std::string, std::string>>& env) {
    CommandResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    ExecArgs argv, envp;
    argv.words = {"/bin/sh", "-c", command};
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) envp.words.push_back(entry);
    }
    for (const auto& [name, value] : env) envp.words.push_back(name + "=" + value);
    char** a = argv.Build();
    char** e = envp.Build();
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal: as in CI
        int none = open("/dev/null", O_RDONLY);
        dup2(none, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        CloseDescriptorsFromThree();
        if (chdir(dir.c_str()) != 0) _exit(126);
        execve(a[0], a, e);
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    for (;;) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n > 0) result.output.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string SourceDir() { return TALVIRE_SOURCE_DIR; }
std::string BuildDir() { return TALVIRE_BUILD_DIR; }

bool StartOnLine(LineRun& run, const std::vector<std::string>& argv, const std::string& dir,
                 const CallerProfile& profile) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    ExecArgs args;
    args.words = argv;
    char** a = args.Build();
    pid_t pid = fork();
    if (pid == 0) {
        BecomeSessionOn(slave);
        CloseDescriptorsFromThree();
        if (chdir(dir.c_str()) != 0) _exit(126);
        execv(a[0], a);
        _exit(127);
    }
    close(slave);
    if (pid < 0) {
        close(master);
        return false;
    }
    run.pid = pid;
    run.caller = StartSimCaller(master, profile);
    return true;
}

int WaitForLineRun(LineRun& run, double seconds) {
    for (int i = 0; run.pid > 0 && i < seconds * 50; i++) {
        int status = 0;
        if (waitpid(run.pid, &status, WNOHANG) == run.pid) {
            run.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        usleep(20000);
    }
    if (run.pid > 0) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, nullptr, 0);
        run.pid = -1;
    }
    return -1;
}
