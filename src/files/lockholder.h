#ifndef LOCKHOLDER_H
#define LOCKHOLDER_H

#include <QString>
#include <QtGlobal>

// A process that holds a lock on SQLite's lock bytes of a database file, as the kernel's table of
// locks names it. The table is read, and the file only looked up by its device and inode: opening
// the database here and closing it again would drop every lock this process holds on it.
class LockHolder
{
public:
    // Which of SQLite's lock bytes: all of them (its pending byte, its reserved byte and its shared
    // range), or the reserved byte alone, which a writer holds for as long as its journal is live.
    enum class Bytes { All, Reserved };

    // The first process but this one that holds such a lock; none where nobody does.
    static LockHolder of(const QString &fileName, Bytes bytes = Bytes::All);

    bool locked() const { return m_locked; }
    // 0 where the kernel names no process: a lock of an open file description, or a process the
    // system does not show this one.
    qint64 pid() const { return m_pid; }
    // Its command name; empty where it cannot be read.
    QString name() const { return m_name; }
    // Whether it is another run of this program, by its command name.
    bool isThisProgram() const { return m_thisProgram; }

private:
    bool m_locked = false;
    qint64 m_pid = 0;
    QString m_name;
    bool m_thisProgram = false;
};

#endif
