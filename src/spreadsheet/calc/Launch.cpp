/*
 * Starts a program detached from this one and reports at once whether exec succeeded, then tells
 * whether that program, or one of its direct children, holds a listening Unix socket under a given
 * path. `detached` prepares everything before fork, hands exec failure back through a
 * close-on-exec pipe, and leaves a detached thread to reap the child. The reaping thread and the
 * returned `Started` share one `Watch` through a `shared_ptr`, so it lives as long as either of
 * them. `listensThere` first collects matching socket inodes from /proc/net/unix, then looks for
 * them among the /proc file descriptors of the child and its direct children.
 */
#include "Launch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Launch {

namespace {

// Saves errno before anything else can change it and writes it to the report pipe for the parent
// to word. `_exit` then ends the child without running exit handlers or flushing stdio buffers
// copied from the parent.
[[noreturn]] void fail(int reportFd)
{
    const int e = errno;
    (void)!write(reportFd, &e, sizeof e);
    _exit(127);
}

// `status` is stored before `ended`, and both are sequentially consistent atomics, so any reader
// that sees `ended` true also sees the final status.
struct Watch
{
    pid_t pid = 0;
    std::atomic<bool> ended{false};
    std::atomic<int> status{-1};
};

class Started final : public Child
{
public:
    explicit Started(std::shared_ptr<Watch> watch) : m_watch(std::move(watch)) {}
    pid_t pid() const override { return m_watch->pid; }
    bool running() const override { return !m_watch->ended.load(); }
    int status() const override { return m_watch->ended.load() ? m_watch->status.load() : -1; }

private:
    std::shared_ptr<Watch> m_watch;
};

} // namespace

std::shared_ptr<Child> detached(const std::string& program, const std::vector<std::string>& arguments,
                                std::string& error)
{
    // Catches the common failure before any process exists; exec can still fail later, and that
    // case comes back through the pipe.
    if (access(program.c_str(), X_OK) != 0) {
        error = program + ": " + std::strerror(errno);
        return nullptr;
    }

    // Everything the child needs is prepared here: after fork() only
    // async-signal-safe calls are made.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; end of file means
    // the program is running.
    int report[2];
    // Close-on-exec makes the write end vanish when exec succeeds, so the parent's read returns
    // end of file.
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }

    const pid_t child = fork();
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return nullptr;
    }
    if (child == 0) {
        close(report[0]);
        if (setsid() < 0)
            fail(report[1]);
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull < 0)
            fail(report[1]);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Nothing of ours leaks into the program but the report pipe, which
        // closes itself when exec succeeds.
        if (report[1] != 3)
            dup2(report[1], 3);
        // `dup2` clears close-on-exec on the copy, so it is set again; without it the parent would
        // block until the program exits.
        fcntl(3, F_SETFD, FD_CLOEXEC);
        // Also closes the original write end and the /dev/null descriptor whenever they lie above
        // 3.
        closefrom(4);
        const int reportFd = 3;
        sigset_t none;
        sigemptyset(&none);
        // Exec keeps the signal mask and an ignored SIGPIPE, so both are reset here.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        execv(program.c_str(), argv.data());
        fail(reportFd);
    }

    // Until this copy is closed, the read below could never see end of file.
    close(report[1]);
    int childErrno = 0;
    ssize_t n;
    do {
        n = read(report[0], &childErrno, sizeof childErrno);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    // A full int means exec failed and the child has already called `_exit`, so it is reaped here
    // to leave no zombie. Zero bytes means the program is running.
    if (n == ssize_t(sizeof childErrno)) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        error = program + ": " + std::strerror(childErrno);
        return nullptr;
    }

    auto watch = std::make_shared<Watch>();
    watch->pid = child;
    std::thread([watch] {
        int status = 0;
        pid_t r;
        do {
            r = waitpid(watch->pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        // Any other waitpid outcome leaves -1 as the status.
        watch->status = r == watch->pid ? status : -1;
        watch->ended = true;
    }).detach();
    return std::make_shared<Started>(watch);
}

bool listensThere(const Child& child, const std::string& name)
try {
    // The listening sockets bound to such a path (flag __SO_ACCEPTCON).
    std::set<std::string> sockets;
    std::ifstream table("/proc/net/unix");
    std::string line;
    // The header line has no flags of "00010000", and unnamed sockets have no path field, so the
    // extraction fails; either way the line is skipped.
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, refs, protocol, flags, type, state, inode, path;
        if (!(fields >> slot >> refs >> protocol >> flags >> type >> state >> inode >> path))
            continue;
        // Suffix match: name "calc.sock" matches "/tmp/a/calc.sock"; a path shorter than the name
        // never matches.
        if (flags == "00010000" && path.size() >= name.size()
            && path.compare(path.size() - name.size(), name.size(), name) == 0)
            sockets.insert("socket:[" + inode + "]");
    }
    if (sockets.empty())
        return false;

    // The child and its children.
    std::vector<std::string> pids{std::to_string(child.pid())};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        if (!std::getline(stat, text))
            continue;
        // The command name sits in parentheses and may contain spaces or ')', so the text after
        // the last ')' starts with the state, then the parent pid. Only direct children are found.
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state;
        long parent = 0;
        if (rest >> state >> parent && parent == long(child.pid()))
            pids.push_back(entry.path().filename().string());
    }
    for (const std::string& pid : pids) {
        // A process whose fd folder cannot be read (another user's, say) sets `ec` and yields no
        // entries.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ec)) {
            std::error_code linkError;
            const std::filesystem::path target = std::filesystem::read_symlink(fd.path(), linkError);
            if (!linkError && sockets.count(target.string()))
                return true;
        }
    }
    return false;
} catch (...) {
    return false; // a process that went away while we looked
}

} // namespace Launch
