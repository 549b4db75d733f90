// Takes the input as kovrel-cli's arguments, one a NUL-ended word, and runs them through the argument parser and
// the --set changes onto the first-start settings (a -f file is not read). Whatever is accepted must build, for
// each pass and in both forms, a command line that fits the CommandBuffer or fail with one of the builder's
// messages; and the shell must hand the encoder every text value as the settings hold it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/batch_plan.h"
#include "cli/options.h"
#include "core/command_line.h"
#include "core/encoder_forms.h"
#include "core/field_access.h"
#include "core/field_table.h"
#include "core/message_sink.h"
#include "core/passes.h"
#include "core/settings.h"
#include "fuzz/shell_words.h"

namespace {

using kovrel::core::EncodeSettings;

// Does not return: the abort ends the run on the spot, so callers go on to use what they have just
// checked, such as an optional, without a branch of their own. The precision in "%.*s" bounds the
// print, since a string_view need not end in NUL.
void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "%s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The program's name goes first, where argv[0] stands. "a\0\0b" gives "a", an empty word and "b";
// a NUL at the very end adds no empty word, and empty input leaves the name alone.
std::vector<std::string> words_of(std::string_view bytes) {
    std::vector<std::string> words{"kovrel-cli"};
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find('\0'), bytes.size());
        words.emplace_back(bytes.substr(0, end));
        // Steps over the NUL too; after the last word there may be none, and removing more than is
        // left would be undefined.
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
    }
    return words;
}

void check_usage_message(std::string_view text) {
    constexpr std::string_view tail = " (kovrel-cli --help explains the usage)\n";
    // The problem may quote an argument, line feeds and all.
    if (!text.starts_with("kovrel-cli: ") || !text.ends_with(tail)) {
        fail("a usage error not in its form", text);
    }
}

// Compares the whole text, line feed included, so two messages in a row or one with anything added
// do not pass. A builder message that is reworded must be reworded here as well.
bool is_builder_message(std::string_view text) {
    for (const std::string_view known :
         {std::string_view("you forget to fill mencoder exe string\n"),
          std::string_view("you forget to fill the input string\n"),
          std::string_view("you forget to fill the dvd device string\n"),
          std::string_view("this input is not supported by the gui for now\n"),
          std::string_view("you forget to fill the output string\n"), kovrel::core::command_too_long_message}) {
        if (text == known) {
            return true;
        }
    }
    return false;
}

// Goes through the changes in the order they were given, since the refusal is expected to name the
// earliest unknown one; empty when the table knows them all.
std::string first_unknown_field(const kovrel::cli::Options& options) {
    for (const auto& [name, value] : options.changes) {
        if (kovrel::core::find_field(name) == nullptr) {
            return name;
        }
    }
    return {};
}

// A path the encoder takes as a file name even where it begins with "-".
std::string as_file(const std::string& path) {
    // "-out.avi" becomes "./-out.avi"; other paths, the empty one included, stay as they are.
    return path.starts_with('-') ? "./" + path : path;
}

// Walks the words of a command line, failing the run at the first that is not what the settings call for.
class Words {
  public:
    // Takes the words over but keeps only a view of the line, for the failure reports, so the line
    // must outlive this object.
    Words(std::vector<std::string> words, std::string_view line) : words_(std::move(words)), line_(line) {}

    void expect(const std::string& word) {
        if (at_ >= words_.size() || words_[at_] != word) {
            fail(("the shell does not give \"" + word + "\" where it belongs").c_str(), line_);
        }
        ++at_;
    }
    // Looks without consuming, for options that may be absent; false once the words run out.
    bool next_is(std::string_view word) const { return at_ < words_.size() && words_[at_] == word; }
    // The reference points into words_, which is not changed after construction, so it stays good
    // across later takes.
    const std::string& take() {
        if (at_ >= words_.size()) {
            fail("the command line ends early", line_);
        }
        return words_[at_++];
    }

  private:
    std::vector<std::string> words_;
    std::string_view line_;
    std::size_t at_ = 0;
};

// Every text lavc option switched on stands in the -lavcopts word as its field holds it.
void check_lavc_texts(const EncodeSettings& s, const std::string& lavcopts, kovrel::core::EncoderForms forms,
                      std::string_view line) {
    for (const kovrel::core::FieldInfo& f : kovrel::core::fields()) {
        // Text options that are switched off are passed over: nothing is asked of the word about
        // them.
        if (f.lavc != kovrel::core::LavcForm::text ||
            kovrel::core::get_number(s, kovrel::core::field(f.enabled_by)) == 0) {
            continue;
        }
        // Only the current forms can rename an option; a field without an entry there keeps its
        // name from the table.
        const kovrel::core::LavcCurrentForm* form =
            forms == kovrel::core::EncoderForms::current ? kovrel::core::current_lavc_form(f.name) : nullptr;
        const bool avoption = form != nullptr && form->change == kovrel::core::CurrentLavc::avoption;
        const std::string option = std::string(avoption ? form->avoption : f.name) + "=" + kovrel::core::get_text(s, f);
        // A search anywhere in the word: the order of the options and what separates them are not
        // checked.
        if (lavcopts.find(option) == std::string::npos) {
            fail(("-lavcopts lacks " + option).c_str(), line);
        }
    }
}

// Walks the line from left to right as the shell would split it: executable, source, output, pass
// log if there is one, then the video codec. Each step consumes its words, so the order of the
// calls is the order demanded of the builder.
void check_words(const EncodeSettings& s, int8_t passes_left, const kovrel::core::CommandContext& context,
                 std::string_view line) {
    const std::optional<std::vector<std::string>> parsed = kovrel::fuzz::shell_words(line);
    if (!parsed) {
        fail("the shell would do more than run the encoder", line);
    }
    const bool current = context.forms == kovrel::core::EncoderForms::current;
    Words words(*parsed, line);
    words.expect(s.mencoder_exe);
    // The settings count titles from 0 and the command line from 1: dvd_title 0 is written "1".
    const std::string title = std::to_string(long{s.dvd_title} + 1);
    if (s.source_type == kovrel::core::source::video_file) {
        words.expect(as_file(kovrel::core::local_source_path(s.srcfile)));
    } else if (current) {
        words.expect("dvd://" + title);
        words.expect("-dvd-device");
        words.expect(s.dvd_device);
    } else {
        words.expect("-dvd");
        words.expect(title);
        words.expect("-dvd-device");
        words.expect(s.dvd_device + ":" + std::to_string(s.dvd_unit));
    }
    words.expect("-o");
    words.expect(passes_left == 3 ? kovrel::core::temporary_file_path(context) : as_file(s.destfile));
    if (words.next_is("-passlogfile")) {
        words.take();
        words.expect(kovrel::core::pass_log_path(context));
    }
    words.expect("-ovc");
    // For any other codec the walk ends here, with the rest of the line unchecked.
    if (words.take() == "lavc") {
        words.expect("-lavcopts");
        check_lavc_texts(s, words.take(), context.forms, line);
        // A value the shell split at a space would leave its second half here, so this word must
        // be one of the options that can follow.
        const std::string& after = words.take();
        if (after != "-sws" && after != "-vop" && after != "-vf" && after != "-audiofile" && after != "-oac") {
            fail("-lavcopts spills into the next word", line);
        }
    }
}

}  // namespace

// Input that is refused in the proper form returns 0 like input that passes; a broken rule aborts,
// which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words = words_of(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<char*> argv;
    for (std::string& word : words) {
        // These point into the strings of `words`, which must not grow or change from here on.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    kovrel::core::StringSink err;
    // The count leaves out the closing null pointer, as main's argc does.
    const std::optional<kovrel::cli::Options> options = kovrel::cli::parse_options({argv.data(), argv.size() - 1}, err);
    if (!options) {
        check_usage_message(err.text());
        return 0;
    }
    // `err` is used again for the changes below, whose message is compared whole, so it has to be
    // empty by now.
    if (!err.text().empty()) {
        fail("accepted arguments with a message", err.text());
    }
    // What batch --print gives a runner must reach each job's kovrel-cli as the very words the batch would pass.
    if (options->verb == kovrel::cli::Verb::batch) {
        for (const kovrel::cli::BatchJob& job : kovrel::cli::plan_batch(*options)) {
            const std::vector<std::string> job_words = kovrel::cli::encode_arguments(*options, job);
            const std::string line = kovrel::cli::shell_line(job_words);
            // A line shell_words gives no words for compares unequal too, and so fails here as
            // well.
            if (kovrel::fuzz::shell_words(line) != job_words) {
                fail("a printed job line the shell reads otherwise", line);
            }
        }
    }
    EncodeSettings settings;
    kovrel::core::apply_fallback(settings);
    if (!kovrel::cli::apply_changes(*options, settings, err)) {
        if (err.text() != "kovrel-cli: unknown field " + first_unknown_field(*options) + "\n") {
            fail("an unknown field without its line", err.text());
        }
        return 0;
    }
    for (const kovrel::core::EncoderForms forms :
         {kovrel::core::EncoderForms::classic, kovrel::core::EncoderForms::current}) {
        const kovrel::core::CommandContext context{forms, "/run/user/1000/kovrel-job-AbC123"};
        for (const kovrel::core::PassRecord& pass : kovrel::core::pass_plan(settings.autopass)) {
            const int8_t passes_left = kovrel::core::builder_passes_left(pass);
            // A fresh buffer and sink for every pass, so one pass's message is not taken for the
            // next one's.
            kovrel::core::CommandBuffer command;
            kovrel::core::StringSink messages;
            if (!kovrel::core::build_command_line(settings, passes_left, context, command, messages)) {
                if (!is_builder_message(messages.text())) {
                    fail("a pass failed without the builder's message", messages.text());
                }
                continue;
            }
            // A line that fills the buffer to its full size would leave no room for an ending NUL,
            // so the longest accepted is one less.
            if (!messages.text().empty() || command.view().size() >= kovrel::core::CommandBuffer::size) {
                fail("a built command line with a message, or without its end", messages.text());
            }
            check_words(settings, passes_left, context, command.view());
        }
    }
    return 0;
}
