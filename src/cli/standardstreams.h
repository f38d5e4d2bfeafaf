#ifndef STANDARDSTREAMS_H
#define STANDARDSTREAMS_H

// A process started with standard input, output or error closed would give that number to the
// next file it opens: the log would then receive the check's lines, the JSON document or the
// lines meant for standard error. Each closed one is opened on /dev/null instead, as daemons and
// the core utilities do, before anything else is opened. Returns false where one could not be.
bool openClosedStandardStreams();

#endif
