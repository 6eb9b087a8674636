// The containers load_file unpacks (LHA archives, XPK streams, PowerPacker files, ...): one
// record each, with its detection, its unpacker and the name suffixes that hide the inner
// file's name. load_file, the name rules and the member naming all read this one table.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for why a container could not be unpacked: one line without its newline, starting
// with the container's name ("lha: truncated archive ...").
constexpr size_t container_reason_cap = 200;
// Room for the name an archive gives its member.
constexpr size_t container_member_cap = 256;

struct Container {
    const char* name;          // "lha", "xpk", "pp20", ...: LoadInfo::container, its reasons
    const char* suffixes[4];   // name suffixes of such files, lower case, null-ended
    bool names_member;         // the unpacked file carries a name of its own (archive members)
    // True when buf[0..size) looks like this container (size is at least 1).
    bool (*detect)(const uint8_t* buf, uint32_t size);
    // The unpacked bytes (std::malloc'd, *out_len long), with the member's name in member
    // (container_member_cap bytes, "" when none); null with a line in why
    // (container_reason_cap bytes) when it cannot be unpacked, or with why left empty when
    // the file is not really such a container and should be taken as it is.
    uint8_t* (*unpack)(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why);
};

// The table: count records, in the order detection tries them.
const Container* const* container_table(size_t* count);
// The container buf[0..size) is, or null.
const Container* container_detect(const uint8_t* buf, uint32_t size);
// The container of this name (Container::name), or null.
const Container* container_named(const char* name);
// Writes the reason into why (container_reason_cap bytes, may be null) printf-style;
// returns null so that unpackers can end with `return container_fail(why, ...)`.
uint8_t* container_fail(char* why, const char* format, ...) __attribute__((format(printf, 2, 3)));
