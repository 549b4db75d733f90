// Strings as a started program's argv or envp takes them: the strings, kept, and the null-terminated array of
// pointers into them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kovrel::test_support {

class CStrings {
  public:
    explicit CStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
        for (std::string& s : strings_) {
            pointers_.push_back(s.data());
        }
        pointers_.push_back(nullptr);
    }
    // The pointers point into this object's own strings.
    CStrings(const CStrings&) = delete;
    CStrings& operator=(const CStrings&) = delete;

    char* const* data() const { return pointers_.data(); }

  private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

}  // namespace kovrel::test_support
