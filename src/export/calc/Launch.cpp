#include "Launch.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Launch {

namespace {
[[noreturn]] void fail(int reportFd)
{
    const int e = errno;
    (void)!write(reportFd, &e, sizeof e);
    _exit(127);
}
} // namespace

bool detached(const std::string& program, const std::vector<std::string>& arguments, std::string& error)
{
    if (access(program.c_str(), X_OK) != 0) {
        error = program + ": " + std::strerror(errno);
        return false;
    }

    // Everything the children need is prepared here: after fork() only
    // async-signal-safe calls are made.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; end of file
    // means the program is running.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }

    const pid_t child = fork();
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        close(report[0]);
        if (setsid() < 0)
            fail(report[1]);
        const pid_t grandchild = fork();
        if (grandchild < 0)
            fail(report[1]);
        if (grandchild > 0)
            _exit(0);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0)
            fail(report[1]);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Nothing of ours leaks into the office but the report pipe, which
        // closes itself when exec succeeds.
        if (report[1] != 3)
            dup2(report[1], 3);
        fcntl(3, F_SETFD, FD_CLOEXEC);
        closefrom(4);
        const int reportFd = 3;
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(program.c_str(), argv.data());
        fail(reportFd);
    }

    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == ssize_t(sizeof childErrno)) {
        error = program + ": " + std::strerror(childErrno);
        return false;
    }
    return true;
}

} // namespace Launch
