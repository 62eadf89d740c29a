#pragma once

#include <string>
#include <vector>

namespace Launch {

// Starts program with the given arguments, detached: in a session of its own,
// not our child, with no terminal and its output going to /dev/null. It
// outlives us. False, with the reason, when the program could not be run.
bool detached(const std::string& program, const std::vector<std::string>& arguments, std::string& error);

} // namespace Launch
