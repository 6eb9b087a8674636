// FLAC output through libFLAC's stream encoder, which writes through our own callbacks:
// so the file (or pipe) stays ours, its errors keep their reason, and an output that
// cannot seek is simply never asked to. Builds without libFLAC refuse it.
#include "vorlo/flac.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vorlo/machine.h"
#include "vorlo/wav.h"

#ifdef VORLO_HAVE_FLAC

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

struct FlacStream {
    FLAC__StreamEncoder* enc;
    FLAC__StreamMetadata* comments;  // kept until the encoder has finished
    std::FILE* f;
    const char* op;
    const char* path;
    bool ok;
    int err;  // errno of the first failed write, 0 while there was none
};

namespace {

FLAC__StreamEncoderWriteStatus write_bytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                           size_t bytes, uint32_t, uint32_t, void* data) {
    FlacStream* s = static_cast<FlacStream*>(data);
    errno = 0;
    if (std::fwrite(buffer, 1, bytes, s->f) == bytes) return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    if (!s->err) s->err = errno ? errno : EIO;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

FLAC__StreamEncoderSeekStatus seek_to(const FLAC__StreamEncoder*, FLAC__uint64 at, void* data) {
    FlacStream* s = static_cast<FlacStream*>(data);
    return fseeko(s->f, off_t(at), SEEK_SET) == 0 ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                  : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
}

FLAC__StreamEncoderTellStatus tell_at(const FLAC__StreamEncoder*, FLAC__uint64* at, void* data) {
    FlacStream* s = static_cast<FlacStream*>(data);
    off_t pos = ftello(s->f);
    if (pos < 0) return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    *at = FLAC__uint64(pos);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The Vorbis comment block of the tags; null when there are none or a tag is not valid.
FLAC__StreamMetadata* make_comments(const FlacTag* tags, int ntags) {
    if (ntags <= 0) return nullptr;
    FLAC__StreamMetadata* c = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    for (int i = 0; c && i < ntags; i++) {
        FLAC__StreamMetadata_VorbisComment_Entry e;
        if (!FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&e, tags[i].name,
                                                                            tags[i].value))
            continue;
        if (!FLAC__metadata_object_vorbiscomment_append_comment(c, e, false)) {
            std::free(e.entry);
            FLAC__metadata_object_delete(c);
            c = nullptr;
        }
    }
    return c;
}

}  // namespace

bool flac_available() { return true; }

FlacStream* flac_stream_begin(const char* op, const char* path, std::FILE* f, bool seekable,
                              const FlacTag* tags, int ntags, uint32_t rate) {
    FlacStream* s = new FlacStream{FLAC__stream_encoder_new(), make_comments(tags, ntags), f, op,
                                   path, true, 0};
    FLAC__StreamEncoder* enc = s->enc;
    bool ok = enc && FLAC__stream_encoder_set_channels(enc, 2) &&
              FLAC__stream_encoder_set_bits_per_sample(enc, 16) &&
              FLAC__stream_encoder_set_sample_rate(enc, rate) &&
              FLAC__stream_encoder_set_compression_level(enc, 5);
    if (ok && s->comments) ok = FLAC__stream_encoder_set_metadata(enc, &s->comments, 1);
    // Without seek and tell callbacks the encoder leaves the stream header as it first wrote
    // it: what a pipe needs.
    if (ok && FLAC__stream_encoder_init_stream(enc, write_bytes, seekable ? seek_to : nullptr,
                                               seekable ? tell_at : nullptr, nullptr, s) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return s;
    // The file is still ours alone: closed once, here.
    std::fclose(f);
    if (enc) FLAC__stream_encoder_delete(enc);
    if (s->comments) FLAC__metadata_object_delete(s->comments);
    if (s->err)
        std::fprintf(stderr, "%s: cannot open %s: %s\n", op, path, std::strerror(s->err));
    else
        std::fprintf(stderr, "%s: cannot open %s: the FLAC encoder refused it\n", op, path);
    delete s;
    return nullptr;
}

int flac_stream_write(FlacStream* s, const float* frames, uint32_t n) {
    // Room for 1024 stereo frames, so longer input goes in pieces: 2500 frames are encoded as
    // 1024, 1024 and 452.
    FLAC__int32 buf[2 * 1024];
    uint32_t done = 0;
    while (s->ok && done < n) {
        uint32_t k = n - done < 1024 ? n - done : 1024;
        for (uint32_t i = 0; i < 2 * k; i++) buf[i] = wav_sample_s16(frames[2 * done + i]);
        if (!FLAC__stream_encoder_process_interleaved(s->enc, buf, k)) s->ok = false;
        done += k;
    }
    return s->ok ? 0 : 1;
}

int flac_stream_close(FlacStream* s) {
    bool ok = FLAC__stream_encoder_finish(s->enc) && s->ok;
    FLAC__stream_encoder_delete(s->enc);
    if (s->comments) FLAC__metadata_object_delete(s->comments);
    errno = 0;
    if (std::fclose(s->f) != 0) {
        if (!s->err) s->err = errno ? errno : EIO;
        ok = false;
    }
    if (!ok && s->err)
        std::fprintf(stderr, "%s: write failed for %s: %s\n", s->op, s->path, std::strerror(s->err));
    else if (!ok)
        std::fprintf(stderr, "%s: write failed for %s: the FLAC encoder failed\n", s->op, s->path);
    delete s;
    return ok ? 0 : 1;
}

#else

struct FlacStream {};

bool flac_available() { return false; }

FlacStream* flac_stream_begin(const char* op, const char* path, std::FILE* f, bool, const FlacTag*,
                              int, uint32_t) {
    std::fclose(f);
    std::fprintf(stderr, "%s: cannot write %s: this build has no FLAC output\n", op, path);
    return nullptr;
}

int flac_stream_write(FlacStream*, const float*, uint32_t) { return 1; }

int flac_stream_close(FlacStream* s) {
    delete s;
    return 1;
}

#endif
