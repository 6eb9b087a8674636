// Whole-file loading with transparent unpacking of the containers of container.h (LHA
// archives, XPK streams, PowerPacker files, ...). The decoders' own interfaces are in
// src/modules/containers/decoders.h.
#pragma once

#include <cstdint>

#include "vorlo/container.h"

// What load_file found in a file.
struct LoadInfo {
    const char* container;               // the outermost container unpacked (Container::name), else ""
    char member[container_member_cap];   // an archive member's name without its directory, else ""
    char reason[container_reason_cap];   // why a container found could not be unpacked, else ""
};

// How many containers within each other load_file unpacks (an LHA archive in an XPK
// stream, a PowerPacker file packed again).
constexpr int load_nest_max = 3;

// Reads the whole file at path. The containers of the table (the first member of an LHA
// archive of header level 0, 1 or 2 and method -lh0-, -lh1-, -lh5-, -lh6- or -lh7-, its
// CRC checked; an XPK stream of NUKE, DUKE, SQSH, FAST, RLEN or NONE; a PowerPacker PP20
// file; ...) come back unpacked, up to load_nest_max of them within each other; anything
// else comes back as read. A container that cannot be unpacked leaves the bytes as they
// were, with the reason in info->reason, or (without info) on stderr. The buffer is owned
// by the caller and released with std::free. Null after one line on stderr naming the file
// and the reason when the file cannot be opened or read, is empty, is a directory or is not
// a regular file, or is larger than load_max_size; otherwise *out_length holds the length.
// info, when not null, tells what was unpacked.
uint8_t* load_file(const char* path, uint32_t* out_length, LoadInfo* info = nullptr);

// The member called name (without its directory, compared without case) of the LHA archive at
// path, unpacked and checked (std::free it); null, silently, when the file cannot be read, is
// no LHA archive or has no such member that unpacks.
uint8_t* load_archive_member(const char* path, const char* name, uint32_t* out_length);

// The largest unpacked size a container header may claim: the whole emulated address
// space. Larger claims are refused before anything is allocated. The fuzz build lowers it:
// the LHA decoder reads zero bits past the end of its data, so a few hundred bytes can
// claim and fill 16 MiB, and such inputs took most of the fuzzer's time.
#ifdef VORLO_UNPACK_MAX_SIZE
constexpr uint32_t unpack_max_size = VORLO_UNPACK_MAX_SIZE;
#else
constexpr uint32_t unpack_max_size = 16u * 1024u * 1024u;
#endif
// The largest file load_file reads: neither a module nor a packed form of one that fits
// the emulated address space comes near this.
constexpr uint32_t load_max_size = 64u * 1024u * 1024u;
