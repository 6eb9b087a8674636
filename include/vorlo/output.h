// Output files of the render command. A regular file is written under a temporary name in
// its own directory and renamed into place only once it is complete, so that no file ever
// claims to be whole that is not, and a failed or interrupted render leaves nothing behind.
// A pipe, FIFO, terminal or device (and "-", standard output) is written straight from the
// first byte, without seeking. The identity of files (device and inode) lives here too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Which file a name reaches: device and inode (on Windows the volume and file index).
struct OutFileId {
    uint64_t dev, ino;
};
// The identity of the object path reaches (following symbolic links); false when none.
bool out_file_id(const char* path, OutFileId* id);
inline bool out_same_file(const OutFileId& a, const OutFileId& b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// Where a name lies: its directory's identity and its last component, so that two spellings
// of one place compare equal whether the file exists yet or not.
struct OutPlace {
    OutFileId dir;
    std::string base;
};
// False when the name's directory cannot be reached (errno says why).
bool out_place(const std::string& path, OutPlace* p);
inline bool out_same_place(const OutPlace& a, const OutPlace& b) {
    return out_same_file(a.dir, b.dir) && a.base == b.base;
}
// The directory part of path ("." for a bare name), without a trailing separator.
std::string out_dir_of(const std::string& path);

// True when path is written straight: "-", or an existing object that is not a regular
// file (a FIFO, a terminal, a device, a socket), reached through symbolic links.
bool out_is_stream(const char* path);
// True when path is standard output: "-", or the object that standard output is.
bool out_is_stdout(const char* path);

struct OutFile {
    std::string path;      // the name given; "-" is standard output
    std::string temp;      // the temporary name beside it; empty when written straight
    std::FILE* f = nullptr;
    bool seekable = false;  // a regular file, whose header can be patched at its end
};

// Opens path for writing: a regular file (or a new name) as a temporary file created
// beside it with O_EXCL, anything else straight. Opening a FIFO waits for its reader, but a
// stop request (stop() true) ends the wait. 0 when open; 1 after
// "<op>: cannot open <path>: <reason>"; 2 when stopped while waiting, without a message.
int out_open(OutFile* o, const char* op, const char* path, bool (*stop)());
// 0 when path may still be created: nothing at all has that name (a dangling symbolic link
// counts as something). 1 after "<op>: <path> exists (--force overwrites it)".
int out_check_free(const char* op, const char* path);
// Puts the finished file into place once o->f has been closed (a straight output has
// nothing to do). With replace the name is replaced whatever it was (a symbolic link is
// replaced itself, never followed); without, only a name that is still free is taken.
// 0 on success; 1 after out_check_free's line or "<op>: cannot write <path>: <reason>",
// with the temporary file removed.
int out_commit(OutFile* o, const char* op, bool replace);
// Drops an output that is not to be kept: closes o->f when still open and removes the
// temporary file (a straight output keeps what reached it).
void out_discard(OutFile* o);
