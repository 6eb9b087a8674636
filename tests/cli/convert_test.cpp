// vorlo convert: packed modules written as plain ProTracker modules, and the files and
// options it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "modules/ptpack_encoders.h"
#include "support/proc.h"

namespace {

namespace fs = std::filesystem;

struct Dir {
    fs::path dir;
    explicit Dir(const std::string& name) : dir(fs::path(VORLO_BINARY_DIR) / "convert_scratch" / name) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string put(const std::string& name, const ptenc::Bytes& bytes) const {
        std::string path = (dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
};

ptenc::Bytes bytes_of(const std::string& path) {
    std::string s = slurp_file(path);
    return ptenc::Bytes(s.begin(), s.end());
}

// The plain module the converters' tests pack.
ptenc::Bytes plain_module() { return ptenc::canonical_module(); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(Convert, WritesTheModuleTheLoaderWouldPlay) {
    Dir d("writes");
    ptenc::Bytes mod = plain_module();
    std::string packed = d.put("song.np2", ptenc::noisepacker(ptenc::parse(mod), 2));
    ProcResult r = run_vorlo("convert " + packed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, packed + ": NoisePacker 2 -> " + packed + ".mod\n");
    EXPECT_EQ(bytes_of(packed + ".mod"), mod);

    // a second run leaves the output alone; --force writes it again, -o elsewhere
    std::string before = slurp_file(packed + ".mod");
    r = run_vorlo("convert " + packed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "convert: " + packed + ".mod exists (--force overwrites it)\n");
    r = run_vorlo("convert --force " + packed);
    EXPECT_EQ(r.status, 0) << r.err;
    r = run_vorlo("convert -o " + d.path("other.mod") + " " + packed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(d.path("other.mod")), mod);

    // what it wrote plays as a plain module
    r = run_vorlo("info " + d.path("other.mod"));
    EXPECT_TRUE(has(r.out, "format: ProTracker (31-instrument M.K.)\n")) << r.out;
}

TEST(Convert, RefusesWhatNeedsNoConversionAndWrongCommandLines) {
    Dir d("refuses");
    std::string plain = d.put("plain.mod", plain_module());
    std::string noise = d.put("noise.bin", ptenc::Bytes(3000, 0x55));
    std::string packed = d.put("song.np2", ptenc::noisepacker(ptenc::parse(plain_module()), 2));
    struct Case {
        std::string args, err;
        int status;
    };
    const Case cases[] = {
        {plain, "convert: " + plain + ": a module with a tracker's own tag already, nothing to convert\n", 1},
        {noise, "convert: " + noise + ": not a packed module this program converts\n", 1},
        {"-o " + packed + " " + packed, "convert: " + packed + ": the output would overwrite the file converted\n", 1},
        {"-o x " + plain + " " + packed, "convert: -o names the output of one file only\n", 2},
        {"--bogus " + packed, "convert: unknown option --bogus (vorlo convert --help lists them)\n", 2},
        {"", "convert: no file to convert (vorlo convert --help)\n", 2},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("convert " + c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.err) << c.args;
    }
    EXPECT_FALSE(fs::exists(plain + ".mod"));
    // of several files, each is tried; the status tells that one failed
    ProcResult r = run_vorlo("convert " + plain + " " + packed);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(packed + ".mod"));
}
