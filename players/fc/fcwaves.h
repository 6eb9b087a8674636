/* The 47 waveforms that 1.0-1.3 songs name as sounds 10-56 (1.4 songs carry their own). */
#ifndef FCWAVES_H
#define FCWAVES_H

#include <stdint.h>

#define FC_WAVES_13 47

typedef struct {
    uint16_t words;
    int8_t data[48];
} fc_wave;

extern const fc_wave fc_waves_13[FC_WAVES_13];

#endif
