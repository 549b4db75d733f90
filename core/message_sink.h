// Where Kovrel's status and error lines go: the caller chooses (standard output in the window, standard error
// in kovrel-cli, a string in tests).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kovrel::core {

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    virtual void write(std::string_view text) = 0;
};

class StreamSink final : public MessageSink {
  public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}
    void write(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stream_);
        std::fflush(stream_);
    }

  private:
    std::FILE* stream_;
};

class StringSink final : public MessageSink {
  public:
    void write(std::string_view text) override { text_.append(text); }
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

  private:
    std::string text_;
};

}  // namespace kovrel::core
