#pragma once

// How many of the program's objects hold the office (applications,
// workbooks, a connection being made). When the last one lets go and the
// program is back in its event loop, an office we started that holds no
// document is ended.

namespace CalcOffice {

class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

} // namespace CalcOffice
