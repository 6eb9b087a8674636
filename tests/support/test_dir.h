// A directory of a test's own under the temporary directory, removed with its contents at
// the end of the test.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

struct TestDir {
    std::filesystem::path path;
    explicit TestDir(const std::string& name) {
        path = std::filesystem::temp_directory_path() /
               ("vorlo_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TestDir() { std::filesystem::remove_all(path); }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;
    // Writes the file name (its directories made as needed) and gives its path.
    std::string put(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = path / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};
