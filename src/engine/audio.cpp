// Live audio output: 48000 Hz stereo float frames to the default device.
// Windows: WASAPI in shared mode with an event-driven buffer.
// Linux: ALSA's default PCM, letting ALSA convert format and rate when needed.
#include "vorlo/audio.h"

#include <cstdio>
#include <cstring>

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

template <typename T>
void release(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

}  // namespace

void audio_close() {
    if (wasapi_client && wasapi_started) {
        for (int i = 0; i < 1000; i++) {
            UINT32 queued = 0;
            if (FAILED(wasapi_client->GetCurrentPadding(&queued)) || queued == 0) break;
            WaitForSingleObject(wasapi_event, 1000);
        }
        wasapi_client->Stop();
        wasapi_started = 0;
    }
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

int audio_open(int latency_us) {
    HRESULT hr = CoInitializeEx(nullptr, 0);
    wasapi_com_inited = SUCCEEDED(hr) ? 1 : 0;

    hr = CoCreateInstance(kClsidMMDeviceEnumerator, nullptr, kClsctxAll, kIidIMMDeviceEnumerator,
                          reinterpret_cast<void**>(&wasapi_enum));
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: CoCreateInstance(MMDeviceEnumerator) hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    hr = wasapi_enum->GetDefaultAudioEndpoint(eRender, eConsole, &wasapi_device);
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: GetDefaultAudioEndpoint hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    hr = wasapi_device->Activate(kIidIAudioClient, kClsctxAll, nullptr,
                                 reinterpret_cast<void**>(&wasapi_client));
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: Activate(IAudioClient) hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    WAVEFORMATEX fmt;
    std::memset(&fmt, 0, sizeof fmt);
    fmt.wFormatTag = 3;  // IEEE float
    fmt.nChannels = 2;
    fmt.nSamplesPerSec = 48000;
    fmt.nAvgBytesPerSec = 384000;
    fmt.nBlockAlign = 8;
    fmt.wBitsPerSample = 32;
    fmt.cbSize = 0;
    REFERENCE_TIME duration = REFERENCE_TIME(latency_us) * 10;  // 100 ns units
    hr = wasapi_client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, duration, 0, &fmt,
                                   nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: IAudioClient_Initialize hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    wasapi_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!wasapi_event) {
        std::fprintf(stderr, "wasapi_open: CreateEvent failed err=%lu\n",
                     static_cast<unsigned long>(GetLastError()));
        audio_close();
        return -1;
    }
    hr = wasapi_client->SetEventHandle(wasapi_event);
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: SetEventHandle hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    hr = wasapi_client->GetBufferSize(&wasapi_buffer_frames);
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: GetBufferSize hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    hr = wasapi_client->GetService(kIidIAudioRenderClient,
                                   reinterpret_cast<void**>(&wasapi_render));
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: GetService(IAudioRenderClient) hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    hr = wasapi_client->Start();
    if (FAILED(hr)) {
        std::fprintf(stderr, "wasapi_open: IAudioClient_Start hr=0x%08lx\n",
                     static_cast<unsigned long>(hr));
        audio_close();
        return -1;
    }
    wasapi_started = 1;
    return 0;
}

void audio_write(const float* frames, uint32_t n) {
    if (!wasapi_client || !wasapi_render) return;
    uint32_t written = 0;
    while (written < n) {
        UINT32 queued = 0;
        if (FAILED(wasapi_client->GetCurrentPadding(&queued))) return;
        UINT32 free_frames = wasapi_buffer_frames - queued;
        if (free_frames == 0) {
            WaitForSingleObject(wasapi_event, INFINITE);
            continue;
        }
        UINT32 k = n - written < free_frames ? n - written : free_frames;
        BYTE* dst = nullptr;
        if (FAILED(wasapi_render->GetBuffer(k, &dst))) return;
        std::memcpy(dst, frames + 2 * size_t(written), size_t(k) * 8);
        wasapi_render->ReleaseBuffer(k, 0);
        written += k;
    }
}

#else  // ALSA

#include <alsa/asoundlib.h>

#include <cerrno>

namespace {

snd_pcm_t* alsa_pcm = nullptr;

// ALSA's library prints its own diagnostics; the failing step reports instead.
void alsa_quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

int audio_open(int latency_us) {
    if (alsa_pcm) audio_close();
    snd_lib_error_set_handler(alsa_quiet);
    int rc = snd_pcm_open(&alsa_pcm, "default", SND_PCM_STREAM_PLAYBACK, 0);
    if (rc < 0) {
        std::fprintf(stderr, "alsa_open: snd_pcm_open(default): %s\n", snd_strerror(rc));
        alsa_pcm = nullptr;
        audio_close();
        return -1;
    }
    unsigned int buffer_us = latency_us > 0 ? unsigned(latency_us) : 10000u;
    // interleaved float stereo at 48 kHz; ALSA converts and resamples if the device differs
    rc = snd_pcm_set_params(alsa_pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2,
                            48000, 1, buffer_us);
    if (rc < 0) {
        std::fprintf(stderr, "alsa_open: snd_pcm_set_params: %s\n", snd_strerror(rc));
        audio_close();
        return -1;
    }
    rc = snd_pcm_prepare(alsa_pcm);
    if (rc < 0) {
        std::fprintf(stderr, "alsa_open: snd_pcm_prepare: %s\n", snd_strerror(rc));
        audio_close();
        return -1;
    }
    return 0;
}

void audio_write(const float* frames, uint32_t n) {
    if (!alsa_pcm) return;
    uint32_t written = 0;
    while (written < n) {
        snd_pcm_sframes_t r =
            snd_pcm_writei(alsa_pcm, frames + 2 * size_t(written), snd_pcm_uframes_t(n - written));
        if (r == -EAGAIN || r == -EINTR) continue;
        if (r < 0) {
            // underrun or suspend: prepare again and go on; anything else ends the write
            if (snd_pcm_recover(alsa_pcm, int(r), 1) < 0) return;
            continue;
        }
        written += uint32_t(r);
    }
}

void audio_close() {
    if (alsa_pcm) {
        snd_pcm_drain(alsa_pcm);
        snd_pcm_close(alsa_pcm);
        alsa_pcm = nullptr;
    }
    snd_config_update_free_global();
}

#endif
