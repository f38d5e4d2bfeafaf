#include "stopwhileopening.h"

#include "stoprequest.h"

#include <atomic>
#include <unistd.h>

namespace {
enum State { Idle, Opening, Ending };
std::atomic<int> state{Idle};
std::function<void()> tell;
}

// A stop noted just before the opening began is ended here: the stop thread has passed already.
StopWhileOpening::StopWhileOpening(std::function<void()> tellStop)
{
    tell = std::move(tellStop);
    state = Opening;
    if (StopRequest::signal() != 0)
        endIfOpening();
}

// Where the stop thread has taken the ending over, it tells the stop and ends the process: this
// thread must not go on meanwhile.
StopWhileOpening::~StopWhileOpening()
{
    int expected = Opening;
    if (!state.compare_exchange_strong(expected, Idle)) {
        for (;;)
            pause();
    }
}

void StopWhileOpening::endIfOpening()
{
    int expected = Opening;
    if (!state.compare_exchange_strong(expected, Ending))
        return;
    tell();
    StopRequest::endBySignal();
}
