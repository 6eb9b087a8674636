// The table of containers load_file unpacks, and the helpers their unpackers share.
#include "vorlo/container.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Picks the unpacker for a file from one fixed table, by content or by exact name, and gives the
// unpackers a shared way to report failure.
extern const Container container_lha, container_xpk, container_pp20, container_ice;

namespace {

const Container* const kTable[] = {&container_lha, &container_xpk, &container_pp20, &container_ice};
constexpr size_t kCount = sizeof kTable / sizeof kTable[0];

}  // namespace

const Container* const* container_table(size_t* count) {
    *count = kCount;
    return kTable;
}

// Table order decides when several would accept the same bytes: the first match wins.
const Container* container_detect(const uint8_t* buf, uint32_t size) {
    if (size == 0) return nullptr;
    for (const Container* c : kTable)
        if (c->detect(buf, size)) return c;
    return nullptr;
}

const Container* container_named(const char* name) {
    for (const Container* c : kTable)
        if (std::strcmp(c->name, name) == 0) return c;
    return nullptr;
}

// The null result converts to false, so bool functions such as read_header can return it too.
uint8_t* container_fail(char* why, const char* format, ...) {
    if (!why) return nullptr;
    va_list ap;
    va_start(ap, format);
    // Longer messages are cut to fit, so why must hold container_reason_cap bytes.
    std::vsnprintf(why, container_reason_cap, format, ap);
    va_end(ap);
    return nullptr;
}
