// Game Music Creator (Andreas Tadic): 15 sample headers of 16 bytes (the sample's address,
// its length in words, a zero byte, the volume, the repeat's address, the repeat length in
// words and a word the replay does not read), three zero bytes, the song length, 100 order words (each the
// pattern's offset, a multiple of 0x400), the patterns (64 rows of 4 cells stored as
// Soundtracker stores them) and the samples. Its eight effects have numbers of their own:
// 1 and 2 the slides, 3 the volume, 4 the break, 5 the jump, 6 and 7 the filter off and on,
// 8 the speed; it has no arpeggio. A repeat is always the end of its sample.
#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr int kSamples = 15;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kZeros = kSamples * kHeader;  // 240
constexpr uint32_t kSongLength = 243;
constexpr uint32_t kOrders = 244;
constexpr int kOrderCount = 100;
constexpr uint32_t kPatterns = kOrders + 2 * kOrderCount;  // 444
constexpr uint32_t kPatternSize = ptpack_rows * ptpack_channels * 4;

// ProTracker's effect and parameter of a Game Music Creator cell; false for an effect
// number it does not have.
bool gmc_effect(uint8_t effect, uint8_t param, PtNote* n) {
    static const uint8_t kEffect[] = {0x0, 0x1, 0x2, 0xC, 0xD, 0xB, 0xE, 0xE, 0xF};
    if (effect >= sizeof kEffect) return false;
    n->effect = kEffect[effect];
    n->param = param;
    if (effect == 0) n->param = 0;
    if (effect == 6 || effect == 7) n->param = effect - 6;
    return true;
}

}  // namespace

bool ptpack_gmc(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns) return false;
    if (in[kZeros] || in[kZeros + 1] || in[kZeros + 2]) return false;
    uint8_t song_length = in[kSongLength];
    if (song_length < 1 || song_length > kOrderCount) return false;
    uint64_t sample_bytes = 0;
    for (int i = 0; i < kSamples; i++) {
        const uint8_t* h = in + kHeader * uint32_t(i);
        uint16_t length = ptpack_be16(h + 4), loop = ptpack_be16(h + 12);
        if (h[6] != 0) return false;
        // a repeat of one word or none is no repeat
        if (loop < 2) loop = 0;
        if (loop > length) return false;
        PtSample& s = m->samples[i];
        s = PtSample{length, 0, h[7], uint16_t(loop ? length - loop : 0), uint16_t(loop ? loop : 1)};
        if (!ptpack_valid_sample(s)) return false;
        sample_bytes += 2u * s.length;
    }
    m->song_length = song_length;
    int patterns = 0;
    for (int i = 0; i < kOrderCount; i++) {
        uint16_t at = ptpack_be16(in + kOrders + 2 * uint32_t(i));
        if (at % kPatternSize || at / kPatternSize >= ptpack_max_patterns) return false;
        m->orders[i] = uint8_t(at / kPatternSize);
        if (m->orders[i] + 1 > patterns) patterns = m->orders[i] + 1;
    }
    uint64_t samples_at = kPatterns + uint64_t(patterns) * kPatternSize;
    if (!ptpack_inside(len, kPatterns, samples_at - kPatterns + sample_bytes)) return false;
    ptpack_add_patterns(m, patterns);
    for (uint32_t i = 0; i < uint32_t(patterns) * ptpack_rows * ptpack_channels; i++) {
        const uint8_t* c = in + kPatterns + 4 * i;
        PtNote n{uint16_t((c[0] & 0x0F) << 8 | c[1]), uint8_t(c[2] >> 4), 0, 0};
        if (c[0] & 0xF0 || (n.period && !ptpack_note_of(n.period))) return false;
        if (!gmc_effect(c[2] & 0x0F, c[3], &n)) return false;
        m->notes[i] = n;
    }
    return ptpack_take_samples(in, len, uint32_t(samples_at), m);
}
