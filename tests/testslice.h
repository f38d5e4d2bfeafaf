#ifndef TESTSLICE_H
#define TESTSLICE_H

#include <QString>

// The share of a long test's trials that this process runs. CTest runs such a test as several
// entries side by side, each on every COUNT-th trial: DBUPDATE_TEST_SLICE names the entry's slice
// as "INDEX/COUNT", INDEX from 1 to COUNT. Without it, the process runs every trial.
class TestSlice
{
public:
    TestSlice();
    // False where DBUPDATE_TEST_SLICE names no slice: a process that ran no trial would pass.
    bool isValid() const { return m_count > 0 && m_index >= 0 && m_index < m_count; }
    // Whether this process runs the trial, numbered from 0.
    bool holds(int trial) const { return trial % m_count == m_index; }

private:
    int m_index = 0;
    int m_count = 1;
};

#endif
