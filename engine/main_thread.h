// Work handed to the main thread from other threads (web transfers, file threads). Posted functions
// run at the start of the next frame, in the order they were posted.
#pragma once

#include <functional>

namespace engine::MainThread {

void Post(std::function<void()> aWork);
// Frame loop use: runs everything posted so far.
void Drain();
void Clear();

}  // namespace engine::MainThread
