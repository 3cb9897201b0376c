// The process's one pool of threads, the passes that run on it, and the core count that sizes
// them. Every part of the system (the engine, the exporters, the preview, the host's own memory
// work, the benchmarks) runs its parallel work here.
//
// A pass runs on the calling thread and on as many pool threads as it asks for and the pool can
// give at that moment. The pool's threads are started when first wanted and then kept, waiting
// for the next pass: starting threads for every pass would cost tens of microseconds a thread, a
// pass. A thread the system refuses to start (a low `ulimit -u` or `ulimit -v`) only means fewer
// threads; the calling thread alone does all the work when it must. Passes may nest and may be
// run from several threads at once. A child process made by fork() gets a pool of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace host {

// The cores this process may run on (its CPU affinity), at least 1.
unsigned CoreCount();

// `requested` when it is above 0; CoreCount() for 0, which means "all cores".
unsigned ThreadCount(unsigned requested);

// Runs work() on the calling thread and at the same time on up to `threads` - 1 pool threads,
// and returns when every run has returned. The runs must share the work through a common
// counter, each taking items until none is left, so that all of it is done however many runs
// there are (one, on a loaded or thread-starved system). The first exception a run throws is
// rethrown here once all runs have returned.
void RunOnThreads(unsigned threads, const std::function<void()>& work);

// Calls job(i) once for every i below `count` on up to `threads` threads, the calling one among
// them, taking the i in turn, and returns when all are done. An exception a job throws stops
// the jobs not yet begun and is rethrown here.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t)>& job);

// Calls job(begin, end) for the consecutive pieces of [0, count), `piece` items each but the
// last, on up to `threads` threads, as ParallelFor does.
void ParallelPieces(size_t count, size_t piece, unsigned threads,
                    const std::function<void(size_t, size_t)>& job);

// Whether test(i) holds for every i below `count`, asked in pieces of `piece` on up to `threads`
// threads as ParallelPieces does; once one fails the rest are not asked.
bool ParallelAll(size_t count, size_t piece, unsigned threads,
                 const std::function<bool(size_t)>& test);

// For tests: after `allowed` more successful starts every thread start fails, as it does when
// the system has no thread to give; a negative count lifts the limit.
void LimitThreadStartsForTesting(int allowed);
// For tests: ends the pool's threads, so that the next passes have to start theirs. No pass may
// be running.
void EndPoolThreadsForTesting();

}  // namespace host
