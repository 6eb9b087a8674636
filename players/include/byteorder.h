/* Big- and little-endian numbers in byte arrays, read the same way by the host (C++) and by
 * the plug-ins and their cores (C): module files, containers and the emulated memory all
 * keep their numbers in a byte order of their own. */
#ifndef VORLO_BYTEORDER_H
#define VORLO_BYTEORDER_H

#include <stdint.h>

static inline uint16_t bytes_be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

static inline uint32_t bytes_be32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

static inline uint16_t bytes_le16(const uint8_t *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static inline uint32_t bytes_le32(const uint8_t *p)
{
    return p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

#endif
