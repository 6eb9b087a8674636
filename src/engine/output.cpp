// Output files: temporary names beside the final one, straight streams, file identities.
#include "vorlo/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <process.h>
#define vorlo_getpid _getpid
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#define vorlo_getpid getpid
#endif

namespace {

// A temporary name may take the final name's place in a directory entry whose limit is
// 255 bytes: the final name's part in it is cut to this.
constexpr size_t kTempBaseMax = 200;

size_t last_separator(const std::string& path) {
#ifdef _WIN32
    return path.find_last_of("/\\");
#else
    return path.rfind('/');
#endif
}

// ".<name>.<pid>.<n>.part" beside path, n counting up from `serial`.
std::string temp_name(const std::string& path, unsigned serial) {
    size_t slash = last_separator(path);
    std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.size() > kTempBaseMax) base.resize(kTempBaseMax);
    return dir + "." + base + "." + std::to_string(vorlo_getpid()) + "." + std::to_string(serial) +
           ".part";
}

int open_failed(const char* op, const char* path, int err) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", op, path, std::strerror(err));
    return 1;
}

int commit_failed(OutFile* o, const char* op, int err) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", op, o->path.c_str(), std::strerror(err));
    std::remove(o->temp.c_str());
    o->temp.clear();
    return 1;
}

int exists_line(const char* op, const char* path) {
    std::fprintf(stderr, "%s: %s exists (--force overwrites it)\n", op, path);
    return 1;
}

}  // namespace

std::string out_dir_of(const std::string& path) {
    size_t slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

bool out_place(const std::string& path, OutPlace* p) {
    size_t slash = last_separator(path);
    p->base = slash == std::string::npos ? path : path.substr(slash + 1);
    return out_file_id(out_dir_of(path).c_str(), &p->dir);
}

#ifdef _WIN32

bool out_file_id(const char* path, OutFileId* id) {
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = ENOENT;
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok)
        *id = OutFileId{info.dwVolumeSerialNumber,
                        uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return ok;
}

bool out_is_stream(const char* path) { return std::strcmp(path, "-") == 0; }

bool out_is_stdout(const char* path) { return std::strcmp(path, "-") == 0; }

namespace {

int open_straight(const char*, bool (*)()) {
    int fd = _dup(_fileno(stdout));
    if (fd >= 0) _setmode(fd, _O_BINARY);
    return fd;
}

int create_new(const char* name) {
    return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

std::FILE* stream_of(int fd) { return _fdopen(fd, "wb"); }

bool seekable_fd(int) { return false; }

void close_fd(int fd) { _close(fd); }

}  // namespace

int out_check_free(const char* op, const char* path) {
    DWORD a = GetFileAttributesA(path);
    return a == INVALID_FILE_ATTRIBUTES ? 0 : exists_line(op, path);
}

int out_commit(OutFile* o, const char* op, bool replace) {
    if (o->temp.empty()) return 0;
    if (!MoveFileExA(o->temp.c_str(), o->path.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        DWORD e = GetLastError();
        if (!replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)) {
            std::remove(o->temp.c_str());
            o->temp.clear();
            return exists_line(op, o->path.c_str());
        }
        return commit_failed(o, op, EACCES);
    }
    o->temp.clear();
    return 0;
}

#else

bool out_file_id(const char* path, OutFileId* id) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    *id = OutFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return true;
}

bool out_is_stdout(const char* path) {
    if (std::strcmp(path, "-") == 0) return true;
    struct stat out, file;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &file) == 0 &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

// /dev/stdout and its like are written straight even where standard output is a regular
// file: renaming a finished file onto such a name would replace the link in /dev.
bool out_is_stream(const char* path) {
    struct stat st;
    return out_is_stdout(path) ||
           (stat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode));
}

namespace {

// A straight output can have its header patched at the end when it is a regular file (a
// standard output redirected to one) written from its start and not appended to.
bool seekable_fd(int fd) {
    struct stat st;
    int fl = fcntl(fd, F_GETFL);
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fl != -1 && !(fl & O_APPEND) &&
           lseek(fd, 0, SEEK_CUR) == 0;
}

// A FIFO without a reader refuses a non-blocking open with ENXIO: the wait for its reader
// is this loop, which looks at the stop request between tries, where a blocking open would
// sleep in the kernel through every signal.
int open_straight(const char* path, bool (*stop)()) {
    if (std::strcmp(path, "-") == 0) return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
    for (;;) {
        int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            int fl = fcntl(fd, F_GETFL);
            if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
            return fd;
        }
        if (errno != ENXIO && errno != EINTR) return -1;
        if (stop && stop()) {
            errno = EINTR;
            return -2;
        }
        const timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

int create_new(const char* name) { return open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

std::FILE* stream_of(int fd) { return fdopen(fd, "wb"); }

void close_fd(int fd) { close(fd); }

}  // namespace

int out_check_free(const char* op, const char* path) {
    struct stat st;
    return lstat(path, &st) != 0 ? 0 : exists_line(op, path);
}

int out_commit(OutFile* o, const char* op, bool replace) {
    if (o->temp.empty()) return 0;
    const char* from = o->temp.c_str();
    const char* to = o->path.c_str();
    if (replace) {
        if (rename(from, to) != 0) return commit_failed(o, op, errno);
        o->temp.clear();
        return 0;
    }
    // Only where the name is free: the kernel's no-replace rename, or on file systems
    // without it a hard link (which fails on an existing name) and the temporary name's
    // removal; without either, a look at the name just before the rename.
    int rc = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
    if (rc != 0 && errno != EEXIST) {
        rc = link(from, to);
        if (rc == 0) {
            unlink(from);
        } else if (errno != EEXIST) {
            struct stat st;
            if (lstat(to, &st) == 0)
                errno = EEXIST;
            else
                rc = rename(from, to);
        }
    }
    if (rc != 0 && errno == EEXIST) {
        unlink(from);
        o->temp.clear();
        return exists_line(op, to);
    }
    if (rc != 0) return commit_failed(o, op, errno);
    o->temp.clear();
    return 0;
}

#endif

int out_open(OutFile* o, const char* op, const char* path, bool (*stop)()) {
    *o = OutFile{};
    o->path = path;
    int fd = -1;
    if (out_is_stream(path)) {
        fd = open_straight(path, stop);
        if (fd == -2) return 2;
        o->seekable = fd >= 0 && seekable_fd(fd);
    } else {
        for (unsigned n = 0; n < 1000 && fd < 0; n++) {
            std::string t = temp_name(o->path, n);
            fd = create_new(t.c_str());
            if (fd < 0 && errno != EEXIST) break;
            if (fd >= 0) o->temp = t;
        }
        o->seekable = true;
    }
    if (fd < 0) return open_failed(op, path, errno);
    o->f = stream_of(fd);
    if (!o->f) {
        int err = errno;
        close_fd(fd);
        out_discard(o);
        return open_failed(op, path, err);
    }
    return 0;
}

void out_discard(OutFile* o) {
    if (o->f) std::fclose(o->f);
    o->f = nullptr;
    if (!o->temp.empty()) std::remove(o->temp.c_str());
    o->temp.clear();
}
