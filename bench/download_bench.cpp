// Download throughput of DownloadUrl (file mode, 4096-byte blocks, progress and
// length checks) from a server thread on 127.0.0.1 against a raw WinINet read
// loop with a 1 MB buffer in the same run; prints the ratio (DownloadUrl / raw),
// and the raw loop with DownloadUrl's 4096-byte reads for comparison.
#include <winsock2.h>
#include <wininet.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench_util.h"
#include "environment.h"
#include "status_display.h"

namespace {

// 32 MiB (33554432 bytes), sent as the whole body on every connection; main divides by the same 1
// << 20 and gets 32 MB.
const int kBody = 32 << 20;
std::vector<char> g_body;

// Answers each connection the same way, one at a time, until accept fails. The request is read
// only until a blank line ends its headers, 4095 bytes have come, or the peer closes. It is never
// parsed, so any path gets the full body.
DWORD WINAPI Serve(LPVOID param) {
    SOCKET listener = (SOCKET)(UINT_PTR)param;
    for (;;) {
        SOCKET s = accept(listener, NULL, NULL);
        if (s == INVALID_SOCKET) return 0;
        char request[4096];
        int have = 0;
        while (have < (int)sizeof(request) - 1) {
            int n = recv(s, request + have, sizeof(request) - 1 - have, 0);
            if (n <= 0) break;
            have += n;
            // Terminates what has come so far so that strstr can search it; the loop bound keeps
            // one byte free for this.
            request[have] = 0;
            if (strstr(request, "\r\n\r\n")) break;
        }
        char head[128];
        int h = sprintf(head, "HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n", kBody);
        send(s, head, h, 0);
        for (int off = 0; off < kBody;) {
            // Offers at most 64 KiB per call and advances by what send accepted, so a partial send
            // resumes where it stopped.
            int n = send(s, g_body.data() + off, kBody - off < 65536 ? kBody - off : 65536, 0);
            if (n <= 0) break;
            off += n;
        }
        // With HTTP/1.0 and a fixed Content-Length, closing after the body ends the transfer; each
        // reader gets a connection of its own.
        shutdown(s, SD_SEND);
        closesocket(s);
    }
}

// Times one whole transfer with a new session and request, so connection setup counts in the time.
// block is the number of bytes asked for per InternetReadFile and must not exceed the 1 MiB static
// buffer.
double RawLoop(const char* url, DWORD block) {
    double t0 = Now();
    HINTERNET session = InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, 0);
    HINTERNET request = InternetOpenUrlA(session, url, NULL, 0,
                                         INTERNET_FLAG_RELOAD | INTERNET_FLAG_RESYNCHRONIZE |
                                             INTERNET_FLAG_HYPERLINK | INTERNET_FLAG_NEED_FILE,
                                         0);
    static char buffer[1 << 20];
    long long total = 0;
    DWORD got = 0;
    while (request && InternetReadFile(request, buffer, block, &got) && got) total += got;
    if (request) InternetCloseHandle(request);
    InternetCloseHandle(session);
    double t = Now() - t0;
    if (total != kBody) printf("raw loop read %lld bytes\n", total);
    return t;
}

}  // namespace

int main() {
    g_body.resize(kBody);
    for (int i = 0; i < kBody; ++i) g_body[i] = (char)(i * 31);
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(listener, (sockaddr*)&addr, sizeof(addr));
    listen(listener, 4);
    int len = sizeof(addr);
    getsockname(listener, (sockaddr*)&addr, &len);
    CreateThread(NULL, 0, Serve, (LPVOID)(UINT_PTR)listener, 0, NULL);

    char url[64];
    sprintf(url, "http://127.0.0.1:%u/bench.bin", ntohs(addr.sin_port));
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, path);
    strcat(path, "zorvet_bench_download.bin");

    CConsoleDisplay display;  // progress as the dialog would get it, quietly counted
    double bestOurs = 1e9, bestRaw = 1e9, bestSmall = 1e9;
    for (int r = 0; r < 5; ++r) {
        double t0 = Now();
        CString u(url), target(path);
        SetUpdateDisplay(NULL);
        BOOL ok = DownloadUrl(&u, &target, TRUE, TRUE);
        double t = Now() - t0;
        if (!ok) {
            printf("DownloadUrl failed\n");
            return 1;
        }
        if (t < bestOurs) bestOurs = t;
        // sizeof(char[1 << 20]) is 1048576, the whole buffer in one read. Each round times both
        // raw variants right after DownloadUrl, and each variant keeps its fastest of five rounds.
        double raw = RawLoop(url, sizeof(char[1 << 20]));
        if (raw < bestRaw) bestRaw = raw;
        double small = RawLoop(url, 4096);
        if (small < bestSmall) bestSmall = small;
    }
    DeleteFileA(path);
    double mb = (double)kBody / (1 << 20);
    printf("DownloadUrl: %.1f MB/s\n", mb / bestOurs);
    printf("raw WinINet: %.1f MB/s\n", mb / bestRaw);
    printf("raw WinINet, 4096-byte reads: %.1f MB/s\n", mb / bestSmall);
    // The arguments are times, so DownloadUrl's throughput over the raw loop's is the raw time
    // over DownloadUrl's: 0.10 s raw and 0.20 s for DownloadUrl print 0.500.
    bool ok = PrintRatio("DownloadUrl/raw WinINet 1 MB reads, throughput", bestRaw, bestOurs,
                         "DownloadUrl's best time", 3);
    // DownloadUrl reads at most 4096 bytes per call (one window message per
    // block); this part of the gap is the block size, not the loop.
    ok &= PrintRatio("DownloadUrl/raw WinINet 4096-byte reads, throughput", bestSmall, bestOurs,
                     "DownloadUrl's best time", 3);
    closesocket(listener);
    return ok ? 0 : 1;
}
