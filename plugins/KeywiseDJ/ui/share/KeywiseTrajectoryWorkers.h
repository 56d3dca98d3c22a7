#pragma once

// The few threads the trajectory view splits a frame's work over: a job of independent parts (bands
// of rows to fill, shapes to make) runs on the calling thread and the workers together and returns
// when every part is done. One set for the process, started on first use, so that no frame starts
// a thread; a worker slow to wake leaves its parts to the others instead of holding up the frame.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class KeywiseTrajectoryWorkers
{
public:
    /** The process's workers, started on first use. */
    static KeywiseTrajectoryWorkers& getInstance();

    ~KeywiseTrajectoryWorkers();

    /** How many threads a job may run on, the caller included. */
    int getThreadCount() const noexcept { return (int) threads.size() + 1; }

    /** Calls part (i) for every i in 0 .. parts - 1, on the caller and the workers, and returns when
        all have returned. A job asked while another runs (from another thread) runs on its caller. */
    void run (int parts, const std::function<void (int)>& part);

private:
    explicit KeywiseTrajectoryWorkers (int workerCount);
    void work();
    // The next part of the job of this generation to run, or -1 when there is none; the job with it.
    int claim (std::uint64_t jobGeneration, const std::function<void (int)>*& current);
    void finish();

    std::mutex running; // held by the caller of the job that runs

    // The job: written and claimed under lock, so that a worker waking late never takes a part of a
    // job that has ended.
    std::mutex lock;
    std::condition_variable wake, done;
    const std::function<void (int)>* job = nullptr;
    int jobParts = 0, nextPart = 0, finishedParts = 0;
    std::uint64_t generation = 0;
    bool stopping = false;

    std::vector<std::thread> threads;
};
