#include "setup_run.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "process.h"

extern char** environ;

std::string SetupBinary() { return TALVIRE_SETUP_BINARY; }

static bool IsLeftOut(const std::string& entry) {
    for (const char* name : {"TALVIRE_NO_RIP_OFF=", "TALVIRE_QUICK_REPLIES=", "TALVIRE_IDLE_LIMIT=", "WCNODEID="})
        if (entry.compare(0, std::strlen(name), name) == 0) return true;
    return false;
}

ToolRun RunSetup(const std::vector<std::string>& args, const ToolOptions& options) {
    ExecArgs argv, envp;
    argv.words.push_back(SetupBinary());
    for (const std::string& a : args) argv.words.push_back(a);
    for (char** e = environ; *e; e++)
        if (!IsLeftOut(*e)) envp.words.push_back(*e);
    for (const auto& [name, value] : options.env) envp.words.push_back(name + "=" + value);
    char** argvArray = argv.Build();
    char** envArray = envp.Build();

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
    bool dropToNobody = options.asUnprivilegedUser && geteuid() == 0;
    pid_t child = fork();
    if (child == 0) {
        int input = options.inputPath.empty() ? in[0] : open(options.inputPath.c_str(), O_RDWR | O_NOCTTY);
        if (input < 0) _exit(126);
        dup2(input, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        CloseDescriptorsFromThree();
        if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) _exit(126);
        signal(SIGXFSZ, options.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        if (options.fileSizeLimit >= 0) {
            struct rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (dropToNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        execve(argvArray[0], argvArray, envArray);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is small: it fits the pipe.
    ssize_t written = write(in[1], options.input.data(), options.input.size());
    (void)written;
    close(in[1]);

    ToolRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // A tool that hangs (an open that waits for ever) is killed, so that the
    // test fails at once instead of at ctest's limit.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool killed = false;
    while (open > 0) {
        long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (!killed && left <= 0) {
            kill(child, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, killed ? -1 : static_cast<int>(left)) <= 0) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char block[4096];
            ssize_t n = read(fds[i].fd, block, sizeof block);
            if (n > 0) {
                sinks[i]->append(block, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}
