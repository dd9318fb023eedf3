/* Stands in for the 3D partner program in the tests: started as "<path> -a <prefix>", it opens the study record
 * object and every slice object read-only, and writes what it found to the file named by VEXA_KIRO_CHILD_REPORT:
 * its arguments, the record's slice count and size, and a hash of all samples. With VEXA_KIRO_CHILD_HOLD set it then
 * runs until that file exists (at most 60 s). */
#include "app/PluginInterface.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static const void* MapReadOnly(const char* name, size_t* size)
{
    int fd = shm_open(name, O_RDONLY, 0);
    if (fd < 0)
        return NULL;
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);
        return NULL;
    }
    void* view = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (view == MAP_FAILED)
        return NULL;
    *size = (size_t)st.st_size;
    return view;
}

int main(int argc, char** argv)
{
    const char* report = getenv("VEXA_KIRO_CHILD_REPORT");
    if (!report)
        return 2;
    char part[4096];
    snprintf(part, sizeof part, "%s.part", report);
    FILE* out = fopen(part, "w");
    if (!out)
        return 3;
    fprintf(out, "argc=%d\n", argc);
    for (int i = 0; i < argc; ++i)
        fprintf(out, "arg%d=%s\n", i, argv[i]);
    int status = 0;
    if (argc == 3 && strcmp(argv[1], "-a") == 0) {
        char name[512];
        size_t size = 0;
        snprintf(name, sizeof name, "%s0000", argv[2]);
        const LumoraStudyRecord* record = (const LumoraStudyRecord*)MapReadOnly(name, &size);
        if (!record || size < sizeof *record) {
            fprintf(out, "header=missing\n");
            status = 4;
        } else {
            fprintf(out, "slices=%d\ncolumns=%d\nrows=%d\n", record->slices, record->columns, record->rows);
            uint64_t hash = 1469598103934665603ull;
            const size_t bytes = (size_t)record->rows * (size_t)record->columns * 2;
            for (int n = 1; n <= record->slices; ++n) {
                snprintf(name, sizeof name, "%s%04d", argv[2], n);
                size_t sliceSize = 0;
                const unsigned char* slice = (const unsigned char*)MapReadOnly(name, &sliceSize);
                if (!slice || sliceSize != bytes) {
                    fprintf(out, "slice%d=missing\n", n);
                    status = 5;
                    break;
                }
                for (size_t i = 0; i < bytes; ++i) {
                    hash ^= slice[i];
                    hash *= 1099511628211ull;
                }
                munmap((void*)slice, sliceSize);
            }
            fprintf(out, "hash=%016llx\n", (unsigned long long)hash);
        }
    }
    fclose(out);
    rename(part, report);
    const char* hold = getenv("VEXA_KIRO_CHILD_HOLD");
    for (int i = 0; hold && i < 600 && access(hold, F_OK) != 0; ++i)
        usleep(100000);
    return status;
}
