#pragma once

#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A line on standard error, rewritten in place, saying how far the work has
// got once it has taken a second; only when standard error is a terminal,
// and wiped before anything else is printed.
class Progress
{
public:
    explicit Progress(std::function<QString()> text);
    ~Progress() { finish(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Stops and wipes the line; before any other message.
    void finish();

    // "WHAT (N s)" since the start, for work that cannot count.
    static std::function<QString()> seconds(const char* what);

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
};

// Writes all of data to fd; false (errno set) when it cannot.
bool writeAll(int fd, const char* data, size_t size);
