#pragma once
// The text of the one session log a run wrote into `folder`, and its path;
// a test fails when the run wrote none or several.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zqtest {

inline std::string OnlySessionLog(const std::filesystem::path& folder,
                                  std::string* path = nullptr) {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) logs.push_back(entry);
    EXPECT_EQ(logs.size(), 1u);
    if (logs.empty()) return {};
    if (path != nullptr) *path = logs.front().string();
    std::ifstream in(logs.front());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zqtest
