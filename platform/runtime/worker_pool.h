// The threads that run a grid's blocks: the calling thread and the pool's own
// workers, which stay awake for a while after their last piece of work so that
// the next grid of a busy stream starts without a wake-up.
#pragma once

namespace zqrt {

using PieceFn = void (*)(void* context, int piece);

// Runs fn(context, piece) once for every piece < pieces, on the calling thread
// and on whichever workers are free, and returns once every piece has run.
// The calling thread runs only pieces of this call while it waits, so a call
// made from inside a piece (a block splitting its work) never deadlocks. The
// first exception a piece throws is rethrown here once every piece has ended;
// the pieces not yet started when it was thrown do not run.
void runPieces(int pieces, PieceFn fn, void* context);

// Threads that can run pieces at once: the workers and the calling thread.
int poolThreads();

// This thread's slot in the pool: 1 .. poolThreads() - 1 on a worker, 0 on
// any other thread. A worker keeps its slot for the life of the process.
int poolSlot();

}  // namespace zqrt
