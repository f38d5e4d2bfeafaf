#include "standardoutput.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool writeToStandardOutput(const QByteArray &text)
{
    static bool failureTold = false;
    if (std::fputs(text.constData(), stdout) >= 0 && std::fflush(stdout) == 0)
        return true;
    if (!failureTold)
        std::fputs(Messages::onStandardError(
                       compose("cannot write to standard output: %1",
                               OutsideText(QString::fromLocal8Bit(std::strerror(errno)))))
                       .constData(),
                   stderr);
    failureTold = true;
    return false;
}
