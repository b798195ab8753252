#pragma once
// How many processors the program may run on, for its default number of
// threads.

// The processors this process may run on: those its affinity mask allows
// where the system keeps one (taskset, a container's CPU set), otherwise all
// the machine has; at least 1.
unsigned processorsAvailable();
