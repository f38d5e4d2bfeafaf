#ifndef STOPWHILEOPENING_H
#define STOPWHILEOPENING_H

#include <functional>

// SQLite's open of a name that leads to no database file can wait for good: a FIFO put in the
// database's place after the run looked at it waits for a writer. Nothing has been written yet
// then, so nothing needs a rollback: while an object of this class lives, a stop is told by the
// given function and ends the process by its signal at once, from the thread that waits for the
// signals. Once the object is gone, the run handles a stop itself again.
class StopWhileOpening
{
public:
    explicit StopWhileOpening(std::function<void()> tellStop);
    ~StopWhileOpening();

    StopWhileOpening(const StopWhileOpening &) = delete;
    StopWhileOpening &operator=(const StopWhileOpening &) = delete;

    // Called once a stop is noted: where an opening is under way, tells the stop and ends the
    // process; otherwise returns.
    static void endIfOpening();
};

#endif
