#include "vectorstate.h"

#include <sqlite3.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

__attribute__((target("avx"))) static int clearUpperHalves(void *)
{
    _mm256_zeroupper();
    return 0;
}

// Only a processor with AVX has the upper halves, and the instruction.
static bool hasUpperHalves()
{
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#endif

void clearVectorStateWhileRunning(sqlite3 *db)
{
#if defined(__x86_64__) || defined(__i386__)
    if (db && hasUpperHalves())
        sqlite3_progress_handler(db, 1000, clearUpperHalves, nullptr);
#else
    (void)db;
#endif
}
