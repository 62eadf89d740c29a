#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace Launch {

// A program started by detached(). A thread waits for its end, so it never
// lingers as a zombie while we run; it is not ended with us.
class Child
{
public:
    virtual ~Child() = default;
    virtual pid_t pid() const = 0;
    virtual bool running() const = 0;
    // Its exit status as waitpid() gives it; -1 while it runs or when it
    // could not be told.
    virtual int status() const = 0;
};

// Starts program with the given arguments in a session of its own, with no
// terminal and its output going to /dev/null. Null, with the reason, when
// the program could not be run.
std::shared_ptr<Child> detached(const std::string& program, const std::vector<std::string>& arguments,
                                std::string& error);

// Whether the Unix socket listening under a path that ends in `name` is held
// by the child or by one of the child's own children.
bool listensThere(const Child& child, const std::string& name);

} // namespace Launch
