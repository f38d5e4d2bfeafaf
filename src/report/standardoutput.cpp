#include "standardoutput.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// The first refusal, which the run's last entry gives as the reason for its status.
static OutsideText refusal;

bool writeToStandardOutput(const QByteArray &text)
{
    if (std::fputs(text.constData(), stdout) >= 0 && std::fflush(stdout) == 0)
        return true;
    if (refusal.isEmpty()) {
        refusal = OutsideText(QString::fromLocal8Bit(std::strerror(errno)));
        std::fputs(
            Messages::onStandardError(compose("cannot write to standard output: %1", refusal))
                .constData(),
            stderr);
    }
    return false;
}

OutsideText standardOutputRefusal()
{
    return refusal;
}
