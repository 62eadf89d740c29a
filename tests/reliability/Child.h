#pragma once

// Runs reliability_child with pipes on its stdin and stdout, reads its lines
// with a deadline, and kills it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Reliability {

class Child
{
public:
    explicit Child(const QStringList& args)
    {
        int out[2], in[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> storage;
        storage.push_back(RELIABILITY_CHILD);
        for (const QString& a : args)
            storage.push_back(a.toStdString());
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, RELIABILITY_CHILD, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        m_out = out[0];
        m_in = in[1];
    }

    ~Child()
    {
        kill();
        if (m_out >= 0)
            ::close(m_out);
        closeInput();
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return m_pid > 0; }

    void send(const QByteArray& line)
    {
        const QByteArray data = line + '\n';
        qsizetype done = 0;
        while (m_in >= 0 && done < data.size()) {
            const ssize_t n = ::write(m_in, data.constData() + done, size_t(data.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
    }

    void closeInput()
    {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }

    // The next line, or a null QByteArray when none came within timeoutMs or
    // the child's output ended.
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qsizetype nl = m_buffer.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = m_buffer.left(nl);
                m_buffer.remove(0, nl + 1);
                return line;
            }
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || !fill(left))
                return {};
        }
    }

    // Kills with SIGKILL (when still running) and reaps; returns every line
    // written before the end.
    QList<QByteArray> kill()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGKILL);
        wait(-1);
        return drain();
    }

    // Waits for the child to end (by itself, unless killed), for ever when
    // timeoutMs < 0; false on timeout.
    bool wait(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_pid > 0) {
            const pid_t r = ::waitpid(m_pid, &m_status, timeoutMs < 0 ? 0 : WNOHANG);
            if (r == m_pid || (r < 0 && errno != EINTR))
                m_pid = -1;
            else if (timeoutMs >= 0 && clock.elapsed() > timeoutMs)
                return false;
            else
                ::usleep(2000);
        }
        return true;
    }

    int status() const { return m_status; }

    // Every complete line still unread, up to the end of the output.
    QList<QByteArray> drain()
    {
        while (m_out >= 0 && fill(0)) {
        }
        QList<QByteArray> lines;
        for (QByteArray line = readLine(0); !line.isNull(); line = readLine(0))
            lines << line;
        return lines; // a half-written line at the end is not a report
    }

private:
    // Reads what is there (waiting up to timeoutMs); false at the end of the
    // output or on timeout.
    bool fill(int timeoutMs)
    {
        if (m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        const int r = ::poll(&p, 1, timeoutMs);
        if (r <= 0)
            return false;
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n <= 0) {
            ::close(m_out);
            m_out = -1;
            return false;
        }
        m_buffer.append(buf, n);
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_in = -1;
    int m_status = 0;
    QByteArray m_buffer;
};

} // namespace Reliability
