/* A sound card for the tests, as an ALSA plug-in (pcm type vorlo_paced). From the moment
 * the stream starts it consumes 48000 frames per second of the monotonic clock, as a
 * card's DMA does; when the writer falls behind and the buffer runs dry, the stream stops
 * with an underrun that the writer sees as -EPIPE, exactly as on a card. With fail_after N
 * every write after N frames fails with -ENODEV, as a card that was unplugged. At close it
 * writes "underruns=U frames=F first_start=S" to its stats file (S: the wall-clock time in
 * seconds of the first start, when the first sound would be heard).
 *
 *   pcm_type.vorlo_paced { lib "/path/to/libvorlo_paced_pcm.so" }
 *   pcm.!default { type vorlo_paced stats "/path/to/stats" fail_after 48000 }
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#define PACED_RATE 48000

typedef struct {
    snd_pcm_ioplug_t io;
    int fd; /* always readable: poll_revents does the timed waiting */
    char stats[1024];
    unsigned long long fail_after; /* 0: never fails */
    unsigned long long total;      /* frames accepted since open */
    unsigned underruns;
    int failed;
    /* positions since the last prepare, as the ioplug layer counts them */
    snd_pcm_uframes_t written, consumed, boundary, avail_min;
    int running;
    struct timespec t0; /* start of the current run */
    struct timespec first; /* wall-clock time of the first start: the first sound */
    snd_pcm_uframes_t consumed_at_t0;
} Paced;

static double since(const struct timespec* t0) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)(now.tv_sec - t0->tv_sec) + (double)(now.tv_nsec - t0->tv_nsec) * 1e-9;
}

static void sleep_frames(snd_pcm_uframes_t frames) {
    double s = (double)frames / PACED_RATE;
    struct timespec ts = {(time_t)s, (long)((s - (double)(time_t)s) * 1e9)};
    nanosleep(&ts, NULL);
}

/* Advances the consumed position to now; 1 when the buffer ran dry while running. */
static int paced_advance(Paced* p) {
    if (!p->running) return 0;
    snd_pcm_uframes_t pos = p->consumed_at_t0 + (snd_pcm_uframes_t)(since(&p->t0) * PACED_RATE);
    if (pos <= p->written) {
        p->consumed = pos;
        return 0;
    }
    p->consumed = p->written;
    return 1;
}

static int paced_start(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    clock_gettime(CLOCK_MONOTONIC, &p->t0);
    if (!p->first.tv_sec) clock_gettime(CLOCK_REALTIME, &p->first);
    p->consumed_at_t0 = p->consumed;
    p->running = 1;
    return 0;
}

static int paced_stop(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    paced_advance(p);
    p->running = 0;
    return 0;
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    if (p->failed) return -ENODEV;
    if (paced_advance(p) && io->state != SND_PCM_STATE_DRAINING) {
        p->underruns++;
        p->running = 0;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_XRUN);
        return -EPIPE;
    }
    return (snd_pcm_sframes_t)(p->consumed % p->boundary);
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    Paced* p = io->private_data;
    (void)areas;
    (void)offset;
    if (p->failed || (p->fail_after && p->total >= p->fail_after)) {
        p->failed = 1;
        return -ENODEV;
    }
    if (p->fail_after && p->total + size > p->fail_after) size = p->fail_after - p->total;
    p->written += size;
    p->total += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_prepare(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    p->written = p->consumed = 0;
    p->running = 0;
    return p->failed ? -ENODEV : 0;
}

static int paced_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    Paced* p = io->private_data;
    snd_pcm_sw_params_get_boundary(params, &p->boundary);
    snd_pcm_sw_params_get_avail_min(params, &p->avail_min);
    if (!p->boundary) p->boundary = io->buffer_size;
    return 0;
}

static int paced_drain(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    if (p->failed) return 0;
    if (!p->running) paced_start(io);
    paced_advance(p);
    sleep_frames(p->written - p->consumed);
    p->consumed = p->written;
    p->running = 0;
    return 0;
}

/* Waits until the writer may go on: avail_min frames free, or all played while draining. */
static int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                              unsigned short* revents) {
    Paced* p = io->private_data;
    (void)pfd;
    (void)nfds;
    if (p->running && !p->failed) {
        paced_advance(p);
        snd_pcm_uframes_t queued = p->written - p->consumed;
        snd_pcm_uframes_t room = io->buffer_size > queued ? io->buffer_size - queued : 0;
        snd_pcm_uframes_t want = p->avail_min ? p->avail_min : io->period_size;
        if (room < want) sleep_frames(want - room);
    }
    *revents = POLLOUT;
    return 0;
}

static int paced_close(snd_pcm_ioplug_t* io) {
    Paced* p = io->private_data;
    if (p->stats[0]) {
        FILE* f = fopen(p->stats, "w");
        if (f) {
            fprintf(f, "underruns=%u frames=%llu first_start=%lld.%09ld\n", p->underruns, p->total,
                    (long long)p->first.tv_sec, p->first.tv_nsec);
            fclose(f);
        }
    }
    close(p->fd);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .sw_params = paced_sw_params,
    .prepare = paced_prepare,
    .drain = paced_drain,
    .poll_revents = paced_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(vorlo_paced) {
    (void)root;
    Paced* p = calloc(1, sizeof *p);
    if (!p) return -ENOMEM;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "stats")) {
            const char* s;
            if (snd_config_get_string(n, &s) == 0) snprintf(p->stats, sizeof p->stats, "%s", s);
            continue;
        }
        if (!strcmp(id, "fail_after")) {
            long v;
            if (snd_config_get_integer(n, &v) == 0 && v > 0) p->fail_after = (unsigned long long)v;
            continue;
        }
        free(p);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK) {
        free(p);
        return -EINVAL;
    }
    p->fd = eventfd(1, EFD_NONBLOCK | EFD_CLOEXEC);
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "vorlo paced test card";
    p->io.callback = &paced_callbacks;
    p->io.private_data = p;
    p->io.poll_fd = p->fd;
    p->io.poll_events = POLLIN;
    p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA | SND_PCM_IOPLUG_FLAG_MONOTONIC;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->fd);
        free(p);
        return err;
    }
    static const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED,
                                               SND_PCM_ACCESS_MMAP_INTERLEAVED};
    static const unsigned int format_list[] = {SND_PCM_FORMAT_FLOAT_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access_list)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_RATE, PACED_RATE,
                                               PACED_RATE)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64,
                                               1 << 20)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 256,
                                               1 << 23)) < 0) {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(vorlo_paced);
