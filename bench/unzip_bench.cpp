// Extraction throughput of the unzip action against a plain minizip read loop
// writing the same files, in the same run. Prints MB/s of both and their ratio
// (action / baseline; 1.0 means no overhead).
#include "bench_util.h"  // first: it includes winsock2.h before windows.h

#include <windows.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <stdio.h>
#include <string>
#include <vector>

#include "action_types.h"
#include "update_engine.h"

namespace {

// 40 files of 256 KiB make 10 MiB unpacked, the figure main divides by.
const int kFiles = 40;
const int kFileBytes = 256 * 1024;

// Writes the value little-endian, as ZIP stores numbers: 258 becomes the bytes 0x02, 0x01.
void Put16(std::string& s, unsigned v) {
    s += (char)(v & 0xFF);
    s += (char)((v >> 8) & 0xFF);
}
void Put32(std::string& s, unsigned v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

std::string Deflate(const std::string& data) {
    z_stream z = {};
    // Negative window bits give a raw deflate stream with no zlib header or check value, which is
    // what a ZIP entry of method 8 holds.
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound sizes the output for the worst case, so a single Z_FINISH call completes the
    // stream and total_out is its length.
    std::string out(deflateBound(&z, (uLong)data.size()), '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflated entries of half-compressible data in a few sub-folders.
std::string BuildArchive() {
    std::string out, central;
    unsigned seed = 12345;
    for (int i = 0; i < kFiles; i++) {
        std::string data(kFileBytes, '\0');
        for (int j = 0; j < kFileBytes; j++) {
            // Odd bytes take the top byte of a linear congruential sequence and look random; even
            // bytes repeat j % 61. About half of each file therefore compresses.
            seed = seed * 1103515245 + 12345;
            data[j] = (j & 1) ? (char)(seed >> 24) : (char)(j % 61);
        }
        std::string packed = Deflate(data);
        char name[64];
        // File i goes into dir(i % 4); for example, file 5 becomes dir1/file05.bin.
        snprintf(name, sizeof(name), "dir%d/file%02d.bin", i % 4, i);
        unsigned crc = crc32(0, (const Bytef*)data.data(), (uInt)data.size());
        // The fields from the version needed through the extra length are identical in the local
        // header and the central record. They are built once and copied into both: method 8 marks
        // deflate, and the CRC and sizes are this entry's.
        std::string head;
        Put16(head, 20);
        Put16(head, 0);
        Put16(head, 8);
        Put16(head, 0x6000);
        Put16(head, 0x5421);
        Put32(head, crc);
        Put32(head, (unsigned)packed.size());
        Put32(head, (unsigned)data.size());
        Put16(head, (unsigned)strlen(name));
        Put16(head, 0);
        // Taken before the local header is appended, so the central record points at the header's
        // first byte.
        unsigned offset = (unsigned)out.size();
        out += std::string("PK\x03\x04", 4) + head + name + packed;
        central += std::string("PK\x01\x02", 4);
        Put16(central, 20);
        central += head;
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0x20);
        Put32(central, offset);
        central += name;
    }
    // The end record holds both disk numbers as 0, the entry count twice, the central directory's
    // size and offset, and no comment.
    unsigned cd = (unsigned)out.size();
    out += central;
    out += std::string("PK\x05\x06", 4);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, kFiles);
    Put16(out, kFiles);
    Put32(out, (unsigned)central.size());
    Put32(out, cd);
    Put16(out, 0);
    return out;
}

// The baseline: what any extractor has to do, and nothing else.
bool PlainExtract(const char* zipPath, const std::string& where) {
    // Returns false only when the archive cannot be opened; otherwise it walks the entries until
    // unzGoToNextFile stops returning UNZ_OK.
    unzFile z = unzOpen(zipPath);
    if (!z)
        return false;
    std::vector<char> buf(64 * 1024);
    int r = unzGoToFirstFile(z);
    while (r == UNZ_OK) {
        char name[260];
        unz_file_info info;
        unzGetCurrentFileInfo(z, &info, name, sizeof(name), NULL, 0, NULL, 0);
        std::string target = where + "\\" + name;
        for (char& c : target)
            if (c == '/')
                c = '\\';
        // Makes only the immediate parent folder, which is enough for names one level deep:
        // where\dir1\file05.bin needs where\dir1.
        CreateDirectoryA(target.substr(0, target.rfind('\\')).c_str(), NULL);
        HANDLE f = CreateFileA(target.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        unzOpenCurrentFile(z);
        int got;
        while ((got = unzReadCurrentFile(z, buf.data(), (unsigned)buf.size())) > 0) {
            DWORD w;
            WriteFile(f, buf.data(), (DWORD)got, &w, NULL);
        }
        unzCloseCurrentFile(z);
        CloseHandle(f);
        r = unzGoToNextFile(z);
    }
    unzClose(z);
    return true;
}

}  // namespace

int main() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof(temp), temp);
    std::string base = std::string(temp) + "zorvet_unzip_bench";
    DeleteFolderTree(base.c_str());
    CreateDirectoryA(base.c_str(), NULL);
    std::string zip = base + "\\bench.zip";
    std::string bytes = BuildArchive();
    FILE* f = fopen(zip.c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    double mb = (double)kFiles * kFileBytes / (1024.0 * 1024.0);
    printf("archive: %d files, %.1f MB unpacked, %.1f MB packed\n", kFiles, mb, bytes.size() / (1024.0 * 1024.0));

    double bestAction = 1e9, bestPlain = 1e9;
    for (int round = 0; round < 5; round++) {
        std::string out1 = base + "\\plain", out2 = base + "\\action";
        // Both outputs are deleted each round, so every extraction writes new files. Only the
        // plain loop's folder is created here.
        DeleteFolderTree(out1.c_str());
        DeleteFolderTree(out2.c_str());
        CreateDirectoryA(out1.c_str(), NULL);
        double t0 = Now();
        PlainExtract(zip.c_str(), out1);
        bestPlain = std::min(bestPlain, Now() - t0);

        CUnzipAction action;
        // The attributes are set before t0, so only Execute is timed.
        action.SetAttribute("file", zip.c_str());
        action.SetAttribute("where", out2.c_str());
        t0 = Now();
        BOOL ok = action.Execute();
        double t = Now() - t0;
        if (!ok) {
            printf("unzip action failed\n");
            return 1;
        }
        bestAction = std::min(bestAction, t);
    }
    printf("plain minizip loop: %.1f MB/s\n", mb / bestPlain);
    printf("unzip action:       %.1f MB/s\n", mb / bestAction);
    // The plain time over the action's is the action's throughput over the baseline's: 0.4 s plain
    // and 0.5 s for the action print 0.80.
    bool ok = PrintRatio("action/plain throughput", bestPlain, bestAction, "the unzip action's best time");
    DeleteFolderTree(base.c_str());
    DeleteFileA("updater.log");
    return ok ? 0 : 1;
}
