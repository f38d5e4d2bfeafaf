#ifndef MESSAGEHOLD_H
#define MESSAGEHOLD_H

// A database's steps run while its damage checks still read the file, and what the steps log
// counts only once the checks have passed. Until then every message of the process is held, in
// order, and then written as it would have been, or dropped.
void holdMessages();
void writeHeldMessages();
void dropHeldMessages();

#endif
