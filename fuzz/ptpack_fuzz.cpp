// The packed-ProTracker converters on arbitrary bytes, and on damaged copies of the test
// packers' output: an input whose first byte is below 0x40 picks one packed module (the
// byte modulo their number) and patches it with the rest, three bytes per patch (offset
// high, offset low, value), so that the mutations reach deep into valid structures.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "modules/ptpack_encoders.h"
#include "modules/ptpack_ac1d_encoder.h"
#include "modules/ptpack_channelplayer_encoder.h"
#include "modules/ptpack_gmc_encoder.h"
#include "modules/ptpack_ksm_encoder.h"
#include "modules/ptpack_pha_encoder.h"
#include "modules/ptpack_promizer_encoder.h"
#include "modules/ptpack_skyt_encoder.h"
#include "modules/ptpack_slamtilt_encoder.h"
#include "modules/ptpack_soundtracker26_encoder.h"
#include "modules/ptpack_titanics_encoder.h"
#include "modules/ptpack_trackerpacker_encoder.h"
#include "vorlo/ptpack.h"

namespace {

std::vector<ptenc::Bytes> packed_modules() {
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return {ptenc::noisepacker(m, 1), ptenc::noisepacker(m, 2), ptenc::noisepacker(m, 3),
            ptenc::theplayer61(m, {}), ptenc::theplayer61(m, {.tag = true, .all_delta = true}),
            ptenc::theplayer61(m, {.odd_delta = true, .share = false, .references = false}),
            ptenc::propacker(m, 10), ptenc::propacker(m, 21), ptenc::propacker(m, 30),
            ptenc::module_protector(m, true, true), ptenc::tagged(ptenc::canonical_module(), ptenc::Tagged::prorunner1),
            ptenc::tagged(ptenc::canonical_module(), ptenc::Tagged::hornet),
            ptenc::tagged(ptenc::canonical_module(), ptenc::Tagged::wanton), ptenc::startrekker(m),
            ptenc::unic(ptenc::canonical_module(), "M.K."), ptenc::unic(ptenc::canonical_module(), nullptr),
            ptenc::fuzzac(ptenc::canonical_module()), ptenc::zen(m),
            ptenc::eureka(ptenc::canonical_module()), ptenc::heatseeker(m),
            ptenc::noiserunner(ptenc::canonical_module()), ptenc::prorunner2(m),
            ptenc::trackerpacker1(m), ptenc::gmc(ptenc::gmc_subset(m)),
            ptenc::ac1d(ptenc::ac1d_subset(m)), ptenc::channelplayer(m, 1),
            ptenc::channelplayer(m, 2), ptenc::channelplayer(m, 3),
            ptenc::ksm(ptenc::ksm_subset(m)),
            ptenc::promizer(m, ptenc::Promizer::v01), ptenc::promizer(m, ptenc::Promizer::v10c),
            ptenc::promizer(m, ptenc::Promizer::v18a), ptenc::promizer(m, ptenc::Promizer::v20),
            ptenc::promizer(m, ptenc::Promizer::v40), ptenc::trackerpacker(m, 2),
            ptenc::trackerpacker(m, 3), ptenc::pha(ptenc::pha_subset(m)),
            ptenc::titanics(ptenc::fifteen_samples(m), 1), ptenc::soundtracker26(m),
            ptenc::slamtilt(m), ptenc::skyt(m)};
}

void convert(const uint8_t* data, uint32_t size) {
    uint8_t* out = nullptr;
    uint32_t len = 0;
    const char* name = ptpack_convert(data, size, &out, &len);
    if (!name) {
        if (out || len) std::abort();  // a refusal leaves the outputs alone
        return;
    }
    if (!out || len < 1084 || (std::memcmp(out + 1080, "M.K.", 4) != 0 && std::memcmp(out + 1080, "M!K!", 4) != 0))
        std::abort();
    // touch every byte, so that a length beyond the buffer shows up under ASan
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < len; i++) sum = uint8_t(sum + out[i]);
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<ptenc::Bytes> modules = packed_modules();
    if (size >= (1u << 24)) return 0;
    if (size == 0 || data[0] >= 0x40) {
        convert(data, uint32_t(size));
        return 0;
    }
    ptenc::Bytes b = modules[data[0] % modules.size()];
    for (size_t i = 1; i + 3 <= size; i += 3) b[(size_t(data[i]) << 8 | data[i + 1]) % b.size()] = data[i + 2];
    if (size % 3 == 2) b.erase(b.end() - long(data[size - 1] % b.size()), b.end());  // and a cut at the end
    convert(b.data(), uint32_t(b.size()));
    return 0;
}
