#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace serial {

// A fresh folder standing for the program's folder, with an empty ports/ and a regular file
// dev/tty4 that is no device; removed afterwards.
class ProgramFolder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "programfolder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = std::filesystem::canonical(pattern);
        std::filesystem::create_directories(dir_ / "ports");
        std::filesystem::create_directories(dir_ / "dev");
        std::ofstream(dir_ / "dev" / "tty4").put('x');
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void link(int port, const std::filesystem::path& target) {
        std::filesystem::create_symlink(target, dir_ / "ports" / ("com" + std::to_string(port)));
    }

    std::filesystem::path dir_;
};

} // namespace serial
