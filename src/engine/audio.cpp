// Live audio output: stereo float frames (48000 Hz, or the rate asked) to the sound device.
// Windows: WASAPI in shared mode with an event-driven buffer.
// Linux: ALSA's default PCM, letting ALSA convert format and rate when needed.
//
// The caller renders into a ring of up to kAudioAheadFrames frames; a device thread takes
// short stretches from it and hands them to the device, which blocks it until the device
// buffer has room. The device layer below (dev_open, dev_write, dev_finish) is the only
// part that differs between the systems.
#include "vorlo/audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Frames handed to the device in one call: short, so that the ring frees up steadily.
constexpr uint32_t kDeviceStretch = 240;

std::atomic<uint32_t> dev_underrun_count{0};

// Why the last open failed: one line, "<the opening step>: <the system's reason>".
char open_why[256];
// Opens the device (null or "": the system's default): 0, or -1 with open_why set after a
// full clean-up.
int dev_open(const char* device, int latency_us, int32_t rate);
// Blocks until all n frames are in the device buffer: 0, or -1 with the one-line
// report ("audio_write: ...") in why.
int dev_write(const float* frames, uint32_t n, char* why, size_t why_len);
// Plays out the device buffer (or drops it) and releases the device.
void dev_finish(bool play_out);
// Called on the device thread when it starts and before it ends.
void dev_thread_enter();
void dev_thread_leave();

}  // namespace

#ifdef _WIN32

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

namespace {

int wasapi_com_inited = 0;
IMMDeviceEnumerator* wasapi_enum = nullptr;
IMMDevice* wasapi_device = nullptr;
IAudioClient* wasapi_client = nullptr;
IAudioRenderClient* wasapi_render = nullptr;
HANDLE wasapi_event = nullptr;
UINT32 wasapi_buffer_frames = 0;
int wasapi_started = 0;
// When the buffer is found empty, it ran dry if more time than twice what was queued at the
// last write has passed since: the engine then had nothing to play for a while. (An empty
// buffer alone says little: an engine period may take all of a short buffer at once.)
bool wasapi_fed = false;
UINT32 wasapi_queued_at_write = 0;
int32_t wasapi_rate = kOutputRate;
LARGE_INTEGER wasapi_write_time{};

const CLSID kClsidMMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
const IID kIidIMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
const IID kIidIAudioClient = {
    0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
const IID kIidIAudioRenderClient = {
    0xF294ACFC, 0x3146, 0x4483, {0xA7, 0xBF, 0xAD, 0xDC, 0xA7, 0xC2, 0x60, 0xE2}};

constexpr DWORD kClsctxAll = 0x17;
constexpr DWORD kStreamFlags = 0x88040000;  // EVENTCALLBACK | SRC_DEFAULT_QUALITY | AUTOCONVERTPCM
// Longest wait for buffer space: a device that was removed may never signal again.
constexpr DWORD kWaitMs = 2000;

template <typename T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

void wasapi_release() {
    release(wasapi_render);
    release(wasapi_client);
    release(wasapi_device);
    release(wasapi_enum);
    if (wasapi_event) {
        CloseHandle(wasapi_event);
        wasapi_event = nullptr;
    }
    if (wasapi_com_inited) {
        CoUninitialize();
        wasapi_com_inited = 0;
    }
}

int wasapi_fail(const char* step, HRESULT hr) {
    std::snprintf(open_why, sizeof open_why, "wasapi_open: %s hr=0x%08lx", step, static_cast<unsigned long>(hr));
    wasapi_release();
    return -1;
}

int dev_open(const char* device, int latency_us, int32_t rate) {
    if (device && device[0] && std::strcmp(device, "default") != 0) {
        std::snprintf(open_why, sizeof open_why, "wasapi_open: %s: only the default device is served", device);
        return -1;
    }
    HRESULT hr = CoInitializeEx(nullptr, 0);
    wasapi_com_inited = SUCCEEDED(hr) ? 1 : 0;
    wasapi_fed = false;
    wasapi_rate = rate;

    hr = CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, kClsctxAll, kIidIMMDeviceEnumerator,
                          reinterpret_cast<void**>(&wasapi_enum));
    if (FAILED(hr)) return wasapi_fail("CoCreateInstance(MMDeviceEnumerator)", hr);
    hr = wasapi_enum->GetDefaultAudioEndpoint(eRender, eConsole, &wasapi_device);
    if (FAILED(hr)) return wasapi_fail("GetDefaultAudioEndpoint", hr);
    hr = wasapi_device->Activate(kIidIAudioClient, kClsctxAll, nullptr,
                                 reinterpret_cast<void**>(&wasapi_client));
    if (FAILED(hr)) return wasapi_fail("Activate(IAudioClient)", hr);
    WAVEFORMATEX fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.wFormatTag = 3;  // IEEE float
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = DWORD(rate);
    fmt.nAvgBytesPerSec = DWORD(rate) * 8;
    fmt.nBlockAlign = 8;
    fmt.wBitsPerSample = 32;
    fmt.cbSize = 0;
    REFERENCE_TIME duration = REFERENCE_TIME(latency_us) * 10;  // 100 ns units
    hr = wasapi_client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, duration, 0, &fmt,
                                   nullptr);
    if (FAILED(hr)) return wasapi_fail("IAudioClient_Initialize", hr);
    wasapi_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wasapi_event) {
        std::snprintf(open_why, sizeof open_why, "wasapi_open: CreateEvent failed err=%lu",
                      static_cast<unsigned long>(GetLastError()));
        wasapi_release();
        return -1;
    }
    hr = wasapi_client->SetEventHandle(wasapi_event);
    if (FAILED(hr)) return wasapi_fail("SetEventHandle", hr);
    hr = wasapi_client->GetBufferSize(&wasapi_buffer_frames);
    if (FAILED(hr)) return wasapi_fail("GetBufferSize", hr);
    hr = wasapi_client->GetService(kIidIAudioRenderClient,
                                   reinterpret_cast<void**>(&wasapi_render));
    if (FAILED(hr)) return wasapi_fail("GetService(IAudioRenderClient)", hr);
    hr = wasapi_client->Start();
    if (FAILED(hr)) return wasapi_fail("IAudioClient_Start", hr);
    wasapi_started = 1;
    return 0;
}

int write_failed(char* why, size_t why_len, const char* step, HRESULT hr) {
    std::snprintf(why, why_len, "audio_write: %s hr=0x%08lx", step, static_cast<unsigned long>(hr));
    return -1;
}

int dev_write(const float* frames, uint32_t n, char* why, size_t why_len) {
    uint32_t written = 0;
    while (written < n) {
        UINT32 queued = 0;
        HRESULT hr = wasapi_client->GetCurrentPadding(&queued);
        if (FAILED(hr)) return write_failed(why, why_len, "GetCurrentPadding", hr);
        if (queued == 0 && wasapi_fed) {
            LARGE_INTEGER now, freq;
            QueryPerformanceCounter(&now);
            QueryPerformanceFrequency(&freq);
            double since = double(now.QuadPart - wasapi_write_time.QuadPart) / double(freq.QuadPart);
            if (since > 2.0 * double(wasapi_queued_at_write) / wasapi_rate) dev_underrun_count++;
            wasapi_fed = false;
        }
        UINT32 free_frames = wasapi_buffer_frames - queued;
        if (free_frames == 0) {
            WaitForSingleObject(wasapi_event, kWaitMs);
            continue;
        }
        UINT32 k = n - written < free_frames ? n - written : free_frames;
        BYTE* dst = nullptr;
        hr = wasapi_render->GetBuffer(k, &dst);
        if (FAILED(hr)) return write_failed(why, why_len, "GetBuffer", hr);
        std::memcpy(dst, frames + 2 * size_t(written), size_t(k) * 8);
        hr = wasapi_render->ReleaseBuffer(k, 0);
        if (FAILED(hr)) return write_failed(why, why_len, "ReleaseBuffer", hr);
        written += k;
        wasapi_fed = true;
        wasapi_queued_at_write = queued + k;
        QueryPerformanceCounter(&wasapi_write_time);
    }
    return 0;
}

void dev_finish(bool play_out) {
    if (wasapi_client && wasapi_started) {
        for (int i = 0; play_out && i < 1000; i++) {
            UINT32 queued = 0;
            if (FAILED(wasapi_client->GetCurrentPadding(&queued)) || queued == 0) break;
            WaitForSingleObject(wasapi_event, 1000);
        }
        wasapi_client->Stop();
        wasapi_started = 0;
    }
    wasapi_release();
}

// The device thread joins the process's multithreaded COM apartment of the stream, and runs
// above the rendering: it only wakes briefly each device period.
void dev_thread_enter() {
    (void)CoInitializeEx(nullptr, 0);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}
void dev_thread_leave() { CoUninitialize(); }

}  // namespace

#else  // ALSA

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>

namespace {

snd_pcm_t* alsa_pcm = nullptr;

// Errors in a row without a frame getting through before a recoverable error counts as failed.
constexpr int kMaxRecoveries = 100;

// ALSA's library prints its own diagnostics; the failing step reports instead.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

void alsa_release() {
    if (alsa_pcm) {
        snd_pcm_close(alsa_pcm);
        alsa_pcm = nullptr;
    }
    snd_config_update_free_global();
}

int alsa_fail(const char* step, int rc) {
    std::snprintf(open_why, sizeof open_why, "alsa_open: %s: %s", step, snd_strerror(rc));
    alsa_release();
    return -1;
}

int dev_open(const char* device, int latency_us, int32_t rate) {
    snd_lib_error_set_handler(alsa_quiet);
    const char* name = device && device[0] ? device : "default";
    int rc = snd_pcm_open(&alsa_pcm, name, SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        alsa_pcm = nullptr;
        char step[200];
        std::snprintf(step, sizeof step, "snd_pcm_open(%.160s)", name);
        return alsa_fail(step, rc);
    }
    unsigned int buffer_us = latency_us > 0 ? unsigned(latency_us) : 10000u;
    // interleaved float stereo at the asked rate; ALSA converts and resamples if the device
    // differs
    rc = snd_pcm_set_params(alsa_pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                            unsigned(rate), 1, buffer_us);
    if (rc < 0) return alsa_fail("snd_pcm_set_params", rc);
    rc = snd_pcm_prepare(alsa_pcm);
    if (rc < 0) return alsa_fail("snd_pcm_prepare", rc);
    return 0;
}

int dev_write(const float* frames, uint32_t n, char* why, size_t why_len) {
    uint32_t written = 0;
    int errors = 0;
    while (written < n) {
        snd_pcm_sframes_t r =
            snd_pcm_writei(alsa_pcm, frames + 2 * size_t(written), snd_pcm_uframes_t(n - written));
        if (r == -EAGAIN || r == -EINTR) continue;
        if (r < 0) {
            // an underrun or a suspend: prepare again and go on; anything else is a failure
            if (r == -EPIPE) dev_underrun_count++;
            // the reason given is the one that ended it: a device that failed while being
            // prepared again after an underrun reports its failure, not the underrun
            int rc = ++errors > kMaxRecoveries ? int(r) : snd_pcm_recover(alsa_pcm, int(r), 1);
            if (rc < 0) {
                std::snprintf(why, why_len, "audio_write: snd_pcm_writei: %s", snd_strerror(rc));
                return -1;
            }
            continue;
        }
        written += uint32_t(r);
        errors = 0;
    }
    return 0;
}

void dev_finish(bool play_out) {
    if (alsa_pcm) {
        if (play_out)
            snd_pcm_drain(alsa_pcm);
        else
            snd_pcm_drop(alsa_pcm);
    }
    alsa_release();
}

// The device thread asks for a real-time priority (granted to root or within an rtprio
// limit, silently refused otherwise): it runs only briefly each device period and must not
// wait behind the rendering on the same core.
void dev_thread_enter() {
    sched_param sp{};
    sp.sched_priority = 10;
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
}
void dev_thread_leave() {}

}  // namespace

#endif

namespace {

// The frames between the caller and the device thread, a ring with one writer and one
// reader. Positions count frames since open; the ring holds [taken, queued). Each side
// publishes its position with a release store after touching the frames, so neither ever
// waits on a lock the other holds: the device thread cannot be held up by a caller that
// was preempted. The mutex only serves the sleeps, which are bounded by kPollWait so that
// a wake-up lost between a check and a sleep costs at most that long.
struct AudioRing {
    // one second ahead at the device's rate (kAudioAheadFrames at 48000)
    explicit AudioRing(int32_t rate) : cap(uint64_t(kAudioAheadFrames) * uint64_t(rate) / kOutputRate) {}
    const uint64_t cap;
    std::vector<float> buf = std::vector<float>(2 * size_t(cap));
    std::atomic<uint64_t> queued{0}, taken{0};
    std::atomic<bool> closing{false};   // no more frames will come: play out what is queued
    std::atomic<bool> dropping{false};  // stop without playing what is left
    std::atomic<bool> failed{false};    // the device failed; why holds the report
    std::atomic<bool> paused{false};    // the device plays silence; the queued frames wait
    std::atomic<bool> drop{false};      // the caller asks for the queued frames to go
    std::atomic<uint64_t> dropped{0};   // how many went at the last drop
    std::atomic<float> gain{1.0f};      // applied as the frames go to the device
    bool reported = false;              // the report was printed (caller's side only)
    char why[256] = {};
    std::mutex mu;
    std::condition_variable room;  // the device thread took frames (or failed)
    std::condition_variable data;  // the caller queued frames (or is closing)
    std::thread thread;
};

constexpr auto kPollWait = std::chrono::milliseconds(2);

AudioRing* ring = nullptr;

void device_loop(AudioRing* r) {
    dev_thread_enter();
    // a stretch with the gain applied, or of silence while paused
    std::vector<float> scaled(2 * size_t(kDeviceStretch));
    for (;;) {
        if (r->dropping.load()) break;
        uint64_t taken = r->taken.load(std::memory_order_relaxed);
        uint64_t queued = r->queued.load(std::memory_order_acquire);
        if (r->drop.load()) {
            // only this thread moves taken: what lies between it and queued goes at once
            r->dropped.store(queued - taken);
            r->taken.store(queued, std::memory_order_release);
            r->drop.store(false);
            r->room.notify_all();
            continue;
        }
        if (r->paused.load() && !r->closing.load()) {
            // silence keeps the device running without an underrun
            std::fill(scaled.begin(), scaled.end(), 0.0f);
            if (dev_write(scaled.data(), kDeviceStretch, r->why, sizeof r->why) != 0) {
                r->failed.store(true);
                r->room.notify_all();
                break;
            }
            continue;
        }
        if (queued == taken) {
            if (r->closing.load()) break;  // closing with nothing left to play
            std::unique_lock<std::mutex> lk(r->mu);
            r->data.wait_for(lk, kPollWait);
            continue;
        }
        size_t at = size_t(taken % r->cap);
        uint32_t k = uint32_t(std::min<uint64_t>({queued - taken, r->cap - at, kDeviceStretch}));
        const float* frames = r->buf.data() + 2 * at;
        if (const float g = r->gain.load(); g != 1.0f) {
            for (size_t i = 0; i < 2 * size_t(k); i++) scaled[i] = frames[i] * g;
            frames = scaled.data();
        }
        if (dev_write(frames, k, r->why, sizeof r->why) != 0) {
            r->failed.store(true);
            r->room.notify_all();
            break;
        }
        r->taken.store(taken + k, std::memory_order_release);
        r->room.notify_all();
    }
    dev_thread_leave();
}

// The command a device failure is reported as; null: the device layer's own step.
const char* report_op = nullptr;

// Prints the failure once; 1 when the device has failed.
int report_failure(AudioRing* r) {
    if (!r->failed.load()) return 0;
    if (!r->reported) {
        const char* colon = std::strstr(r->why, ": ");
        if (report_op && colon)
            std::fprintf(stderr, "%s: the sound device failed: %s\n", report_op, colon + 2);
        else
            std::fprintf(stderr, "%s\n", r->why);
        r->reported = true;
    }
    return 1;
}

void stop_ring(bool play_out) {
    if (!ring) return;
    ring->dropping.store(!play_out);
    ring->closing.store(true);
    ring->data.notify_all();
    ring->thread.join();
    bool failed = ring->failed.load();
    delete ring;
    ring = nullptr;
    dev_finish(play_out && !failed);
}

}  // namespace

int audio_open(int latency_us) {
    if (audio_open_device(nullptr, latency_us) == 0) return 0;
    std::fprintf(stderr, "%s\n", audio_open_failure());
    return -1;
}

const char* audio_open_failure() { return open_why; }

int audio_open_device(const char* device, int latency_us, int32_t rate) {
    if (ring) audio_abort();
    dev_underrun_count = 0;
    open_why[0] = '\0';
    if (dev_open(device, latency_us, rate) != 0) return -1;
    ring = new AudioRing(rate);
    ring->thread = std::thread(device_loop, ring);
    return 0;
}

int audio_write(const float* frames, uint32_t n) {
    if (!ring) return 0;
    AudioRing* r = ring;
    uint32_t done = 0;
    while (done < n && !r->failed.load()) {
        uint64_t queued = r->queued.load(std::memory_order_relaxed);
        uint64_t free_frames = r->cap - (queued - r->taken.load(std::memory_order_acquire));
        if (free_frames == 0) {
            std::unique_lock<std::mutex> lk(r->mu);
            r->room.wait_for(lk, kPollWait);
            continue;
        }
        size_t at = size_t(queued % r->cap);
        uint32_t k = uint32_t(std::min<uint64_t>({uint64_t(n - done), free_frames, r->cap - at}));
        std::memcpy(r->buf.data() + 2 * at, frames + 2 * size_t(done), size_t(k) * 2 * sizeof(float));
        r->queued.store(queued + k, std::memory_order_release);
        r->data.notify_all();
        done += k;
    }
    return report_failure(r);
}

void audio_report_as(const char* op) { report_op = op; }

uint64_t audio_pending() {
    if (!ring) return 0;
    return ring->queued.load() - ring->taken.load();
}

uint64_t audio_drop() {
    AudioRing* r = ring;
    if (!r) return 0;
    r->drop.store(true);
    r->data.notify_all();
    // the device thread takes the request within one stretch (or is gone after a failure)
    while (r->drop.load() && !r->failed.load()) {
        std::unique_lock<std::mutex> lk(r->mu);
        r->room.wait_for(lk, kPollWait);
    }
    if (r->drop.load()) {
        r->drop.store(false);
        return 0;
    }
    return r->dropped.load();
}

void audio_pause(bool paused) {
    if (ring) ring->paused.store(paused);
}

void audio_set_gain(float g) {
    if (ring) ring->gain.store(g);
}

uint32_t audio_underruns() { return dev_underrun_count.load(); }

void audio_close() { stop_ring(true); }

void audio_abort() { stop_ring(false); }

