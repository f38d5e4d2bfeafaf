// Preloaded into dbupdate (LD_PRELOAD), it delays every line that standard error gets whole, a
// message's, by longer than the progress line takes to be redrawn: a redraw that can come
// between the line's erase and the message then does.

#include "interpose.h"

extern "C" {
int fputs(const char *text, FILE *stream)
{
    static const auto realFputs = real<int (*)(const char *, FILE *)>("fputs");
    const size_t length = strlen(text);
    if (stream == stderr && length > 0 && text[length - 1] == '\n')
        usleep(300000);
    return realFputs(text, stream);
}
}
