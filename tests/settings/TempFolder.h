#pragma once

#include "../support/ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>

namespace quillmark::settings {

// A fresh folder for one test, removed afterwards, with helpers for whole-file bytes.
class TempFolder : public testing::Test {
  protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("quillmark-") + test->test_suite_name() + "-" + test->name();
        for (char& c : name)
            if (c == '/')
                c = '_'; // parameterised tests have slashes in their names
        folder = testsupport::makeScratchFolder(name);
    }
    void TearDown() override {
        if (const std::error_code error = testsupport::removeScratchFolder(folder))
            ADD_FAILURE() << "the test's folder " << folder
                          << " was left behind: " << error.message();
    }

    static std::string readBytes(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return std::move(out).str();
    }
    static void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
        std::ofstream(file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    std::filesystem::path folder;
};

} // namespace quillmark::settings
