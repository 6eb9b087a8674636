// The output rate through libsoxr: one converter per output, stereo float frames in and out,
// its default high quality (a steep low-pass below the lower Nyquist frequency, about 20
// bits of precision), which is far beyond the 16 bits a file or a device gets.
#include "vorlo/resample.h"

#include <cstdio>

#ifdef VORLO_HAVE_SOXR
#include <soxr.h>
#endif

uint64_t rate_frames(uint64_t n, int32_t rate) {
    return (n * uint64_t(rate) + uint64_t(kOutputRate) / 2) / uint64_t(kOutputRate);
}

#ifdef VORLO_HAVE_SOXR

bool rate_available() { return true; }

int rate_open(RateOut* r, int32_t rate, char* why, size_t cap) {
    rate_close(r);
    r->rate = rate;
    if (rate == kOutputRate) return 0;
    soxr_error_t err = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(double(kOutputRate), double(rate), 2, &err, &io, &q, nullptr);
    if (!s || err) {
        std::snprintf(why, cap, "the rate converter: %s", err ? err : "cannot be made");
        if (s) soxr_delete(s);
        return 1;
    }
    r->soxr = s;
    return 0;
}

namespace {

// Runs the converter over n frames (in null: its end), appending what it gives to r->buf.
void run(RateOut* r, const float* in, uint32_t n) {
    soxr_t s = static_cast<soxr_t>(r->soxr);
    r->buf.clear();
    size_t at = 0;
    for (;;) {
        // room for what n frames make, and a little more for what was held back
        const size_t room = size_t(rate_frames(n, r->rate)) + 256;
        const size_t have = r->buf.size() / 2;
        r->buf.resize(2 * (have + room));
        size_t used = 0, made = 0;
        soxr_process(s, in ? in + 2 * at : nullptr, in ? n - at : 0, &used, r->buf.data() + 2 * have,
                     room, &made);
        r->buf.resize(2 * (have + made));
        at += used;
        // done when every input frame was taken and the output had room to spare
        if ((in ? at >= n : true) && made < room) break;
        if (!in && made == 0) break;
    }
}

}  // namespace

uint32_t rate_convert(RateOut* r, const float* in, uint32_t n, const float** out) {
    if (!r->soxr) {
        *out = in;
        return n;
    }
    run(r, in, n);
    *out = r->buf.data();
    return uint32_t(r->buf.size() / 2);
}

uint32_t rate_flush(RateOut* r, const float** out) {
    if (!r->soxr) return 0;
    run(r, nullptr, 0);
    *out = r->buf.data();
    return uint32_t(r->buf.size() / 2);
}

void rate_reset(RateOut* r) {
    if (r->soxr) soxr_clear(static_cast<soxr_t>(r->soxr));
}

void rate_close(RateOut* r) {
    if (r->soxr) soxr_delete(static_cast<soxr_t>(r->soxr));
    r->soxr = nullptr;
    r->buf.clear();
}

#else

bool rate_available() { return false; }

int rate_open(RateOut* r, int32_t rate, char* why, size_t cap) {
    r->rate = kOutputRate;
    if (rate == kOutputRate) return 0;
    std::snprintf(why, cap, "this build plays at 48000 Hz only (it was built without libsoxr)");
    return 1;
}

uint32_t rate_convert(RateOut*, const float* in, uint32_t n, const float** out) {
    *out = in;
    return n;
}

uint32_t rate_flush(RateOut*, const float**) { return 0; }

void rate_reset(RateOut*) {}

void rate_close(RateOut*) {}

#endif
