#pragma once
// A fresh folder under the system's temporary folder, removed with its content
// at the end of the test.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace qk::testing {

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("qk-config-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string text() const { return path_.string(); }
    std::string text(const std::string& name) const { return (path_ / name).string(); }

    // Writes `bytes` unchanged to `name` inside the folder; returns its full path.
    std::string write(const std::string& name, std::string_view bytes) const {
        std::ofstream file(path_ / name, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return text(name);
    }
    std::string makeFolder(const std::string& name) const {
        std::filesystem::create_directories(path_ / name);
        return text(name);
    }

private:
    std::filesystem::path path_;
};

}  // namespace qk::testing
