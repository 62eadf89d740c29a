#pragma once

// Ending the program: "End" stops it at once. Before the event loop runs it
// leaves a mark that main() reads; during the loop it leaves the loop.
namespace Program {
void End();
bool ended();
void reset(); // tests
} // namespace Program
