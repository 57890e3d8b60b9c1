// A temporary device root for a test: made fresh, installed as the device root, removed after.
#pragma once
#include <string>
#include <string_view>

class TempRoot {
  public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    const std::string &path() const { return path_; }
    // Path of `abs` below the root.
    std::string at(std::string_view abs) const { return path_ + std::string(abs); }
    // Creates the folders of `abs` and writes `content` there.
    void write(std::string_view abs, std::string_view content) const;
    std::string read(std::string_view abs) const;
    bool exists(std::string_view abs) const;
    void mkdir(std::string_view abs) const;

  private:
    std::string path_;
};
