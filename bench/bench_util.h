// What the benchmarks share: a clock, an exact socket read, Nagle off and the
// ratio line.
#ifndef ZORVET_BENCH_UTIL_H
#define ZORVET_BENCH_UTIL_H

#include <winsock2.h>
#include <windows.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Seconds on the performance counter.
inline double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return (double)c.QuadPart / (double)f.QuadPart;
}

// Blocks until n bytes have come; false when the peer closes or the read fails.
inline bool ReadExact(SOCKET s, uint8_t* p, size_t n) {
    while (n > 0) {
        int got = recv(s, (char*)p, (int)n, 0);
        if (got <= 0) return false;
        p += got;
        n -= (size_t)got;
    }
    return true;
}

// Sends each request at once: small requests are not held back to be joined.
inline void NoDelay(SOCKET s) {
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);
}

// Prints "ratio (WHAT): A/B" with `digits` decimals. A divisor B that measured
// nothing (zero, or not a finite number) gives no ratio but a line that names
// it (`bName`), and false: the caller fails the benchmark.
inline bool PrintRatio(const char* what, double a, double b, const char* bName, int digits = 2) {
    if (!(b > 0) || !isfinite(b) || !isfinite(a)) {
        printf("failed: no ratio (%s): %s measured %g (the figure to divide: %g)\n", what, bName, b, a);
        return false;
    }
    printf("ratio (%s): %.*f\n", what, digits, a / b);
    return true;
}

#endif
