#ifndef INTERPOSE_H
#define INTERPOSE_H

// What the test's preloaded libraries share: the next definition of a call they stand in for,
// and the mode argument of an open.

#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>

template <typename Function> Function real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// open() reads its third argument only where it creates a file.
inline mode_t modeOf(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(arguments, int)) : 0;
}

#endif
