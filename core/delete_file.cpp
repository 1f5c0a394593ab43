#include "core/delete_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool delete_file(char const* path) {
    if (!path) return false;
    printf("deleting file: %s\n", path);
    if (remove(path) == 0) {
        printf("file delete success.\n");
        return true;
    }
    printf("file delete failed(%d).\n", errno);
    // A second try after opening it; without O_CREAT or O_TRUNC, so a file that
    // is still there keeps its contents and a missing one stays missing.
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return remove(path) == 0;
    }
    printf("unable to open file(%s,%d).\n", path, errno);
    if (remove(path) == 0) {
        printf("file delete success.\n");
        return true;
    }
    printf("file delete failed(%d).\n", errno);
    return false;
}
