#include "runner/output_verdict.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/settings.h"
#include "tests/support/processes.h"
#include "tests/support/rows.h"

namespace kovrel::runner {
namespace {

using test_support::PrintTo;

using namespace testing;
using test_support::write_file;

std::string le32(uint32_t value) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return bytes;
}

std::string chunk(std::string_view id, std::string_view data) {
    std::string bytes = std::string(id) + le32(static_cast<uint32_t>(data.size())) + std::string(data);
    if (data.size() % 2 != 0) {
        bytes.push_back('\0');
    }
    return bytes;
}

std::string form(std::string_view id, std::string_view type, std::string_view body) {
    return chunk(id, std::string(type) + std::string(body));
}

// The parts of a small AVI file, laid out as mencoder writes them.
const std::string hdrl = form("LIST", "hdrl", chunk("avih", std::string(56, '\0')));
const std::string movi = form("LIST", "movi", chunk("00dc", "frame"));  // odd frame: padded inside movi
const std::string idx1 = chunk("idx1", std::string(16, '\1'));
const std::string avi = form("RIFF", "AVI ", hdrl + movi + idx1);
// An OpenDML continuation chunk's header alone; the file is extended to hold its data, sparse.
const std::string big_avix_header = "RIFF" + le32(0xfffffffc) + "AVIX";
constexpr uint64_t big_avix_length = 8 + uint64_t{0xfffffffc};

struct CraftedFile {
    const char* name;
    std::string bytes;
    uint64_t length = 0;  // when larger than the bytes: the file is extended to this length
    bool complete = false;
};

class CraftedFiles : public ::testing::TestWithParam<CraftedFile> {};

TEST_P(CraftedFiles, AreWrittenOnlyWhenTheirChunksTileThem) {
    TempDir dir;
    const std::string path = dir.file("out.avi");
    write_file(path, GetParam().bytes);
    const uint64_t length = std::max<uint64_t>(GetParam().length, GetParam().bytes.size());
    std::filesystem::resize_file(path, length);

    const OutputVerdict verdict = judge_output(path, FileSnapshot{});
    EXPECT_EQ(verdict.written, GetParam().complete);
    EXPECT_EQ(verdict.problem,
              GetParam().complete ? "" : path + " is cut short (" + std::to_string(length) + " bytes)");
    EXPECT_EQ(verdict.size, length);
}

INSTANTIATE_TEST_SUITE_P(
    PassOutput, CraftedFiles,
    ::testing::Values(
        CraftedFile{"CompleteAvi", avi, 0, true},
        CraftedFile{"OddChunkWithItsPad", form("RIFF", "AVI ", hdrl + chunk("JUNK", "x") + movi + idx1), 0, true},
        CraftedFile{"WithAnAvix", avi + form("RIFF", "AVIX", form("LIST", "movi", chunk("01wb", "tone"))), 0, true},
        // Offsets past 4 GiB, where 32-bit arithmetic would wrap.
        CraftedFile{"AvixPastFourGibibytes", avi + big_avix_header, avi.size() + big_avix_length, true},
        CraftedFile{"AvixPastFourGibibytesOneByteShort", avi + big_avix_header, avi.size() + big_avix_length - 1},
        CraftedFile{"OneByteShort", avi.substr(0, avi.size() - 1)}, CraftedFile{"ShorterThanAChunkHeader", "RIFF"},
        // As a full disk leaves it: the RIFF closed over what fitted, then the rest of what was on the way.
        CraftedFile{"GarbageAfterTheRiff", form("RIFF", "AVI ", hdrl + movi) + "\xff\xff\x00\x01\xff\x10\x0a\x00"},
        CraftedFile{"ZerosAfterTheRiff", avi + std::string(8, '\0')},
        // Two odd chunks without their pads: the RIFF's size is even, and right were the pads not needed.
        CraftedFile{"OddChunksWithoutTheirPads",
                    form("RIFF", "AVI ", hdrl + "JUNK" + le32(1) + "x" + movi + idx1 + "JUNK" + le32(1) + "y")},
        CraftedFile{"ListRunsPastTheRiff", form("RIFF", "AVI ", hdrl + "LIST" + le32(400) + "movi")},
        CraftedFile{"WrongFormType", form("RIFF", "WAVE", hdrl + movi + idx1)},
        CraftedFile{"BigEndianRiff", form("RIFX", "AVI ", hdrl + movi + idx1)},
        CraftedFile{"SecondRiffIsNotAvix", avi + avi}),
    ParamName{});

std::string be(uint64_t value, int bytes) {
    std::string out;
    for (int at = bytes - 1; at >= 0; --at) {
        out.push_back(static_cast<char>((value >> (8 * at)) & 0xff));
    }
    return out;
}

std::string box(std::string_view type, std::string_view data) {
    return be(8 + data.size(), 4) + std::string(type) + std::string(data);
}

// The parts of a small MP4 file, laid out as ffmpeg writes it with "+faststart": the index before the frames.
const std::string ftyp = box("ftyp", "isomisomiso2avc1mp41");
const std::string moov = box("moov", box("mvhd", std::string(100, '\0')));
const std::string mdat = box("mdat", "frames");
// A Matroska file: the EBML header, then the Segment with its size in eight bytes, as ffmpeg writes it.
const std::string ebml = "\x1a\x45\xdf\xa3\x84" + std::string("\x42\x82\x81\x08");
std::string segment(uint64_t size_field, std::string_view body) {
    return "\x18\x53\x80\x67" + be(size_field | (uint64_t{1} << 56), 8) + std::string(body);
}
const std::string cluster = "\x1f\x43\xb6\x75\x85" + std::string("abcde");
const std::string mkv = ebml + segment(cluster.size(), cluster);

struct CraftedMedia {
    const char* name;
    int32_t container;
    std::string bytes;
    bool complete = false;
};

class CraftedContainers : public ::testing::TestWithParam<CraftedMedia> {};

// A mux step's file is judged by its container's own structure: one cut short or never closed is not written.
TEST_P(CraftedContainers, AreWrittenOnlyWhenWholeAndClosed) {
    TempDir dir;
    const std::string path = dir.file("out.part");
    write_file(path, GetParam().bytes);
    const OutputVerdict verdict = judge_output(path, FileSnapshot{}, "out.mp4", GetParam().container);
    EXPECT_EQ(verdict.written, GetParam().complete);
    EXPECT_EQ(verdict.problem, GetParam().complete
                                   ? ""
                                   : "out.mp4 is cut short (" + std::to_string(GetParam().bytes.size()) + " bytes)");
}

INSTANTIATE_TEST_SUITE_P(
    MuxOutput, CraftedContainers,
    ::testing::Values(
        CraftedMedia{"Mp4", core::container::mp4, ftyp + moov + mdat, true},
        CraftedMedia{"Mp4IndexLast", core::container::mp4, ftyp + mdat + moov, true},
        CraftedMedia{"Mp4FramesIn64BitBox", core::container::mp4,
                     ftyp + moov + be(1, 4) + "mdat" + be(16 + 6, 8) + "frames", true},
        CraftedMedia{"Mp4LastBoxToTheEnd", core::container::mp4, ftyp + moov + be(0, 4) + "mdatframes", true},
        // Stopped before the index was written: the frames' box still runs to the end of the file.
        CraftedMedia{"Mp4WithoutIndex", core::container::mp4, ftyp + be(0, 4) + "mdatframes"},
        CraftedMedia{"Mp4OneByteShort", core::container::mp4, (ftyp + mdat + moov).substr(0, 157)},
        CraftedMedia{"Mp4GarbageAfter", core::container::mp4, ftyp + moov + mdat + "\xff\x01"},
        CraftedMedia{"Mp4BoxSmallerThanItsHeader", core::container::mp4, ftyp + be(4, 4) + "moov" + mdat},
        CraftedMedia{"Mp4NotStartingWithItsType", core::container::mp4, moov + ftyp + mdat},
        CraftedMedia{"AviIsNoMp4", core::container::mp4, avi},
        CraftedMedia{"Matroska", core::container::mkv, mkv, true},
        CraftedMedia{"MatroskaNeverClosed", core::container::mkv, ebml + segment((uint64_t{1} << 56) - 1, cluster)},
        CraftedMedia{"MatroskaCutShort", core::container::mkv, mkv.substr(0, mkv.size() - 1)},
        CraftedMedia{"MatroskaWithMoreAfter", core::container::mkv, mkv + cluster},
        CraftedMedia{"MatroskaHeaderOnly", core::container::mkv, ebml},
        CraftedMedia{"Mp4IsNoMatroska", core::container::mkv, ftyp + moov + mdat},
        // A mux step that writes an AVI file is judged as the encoder's are.
        CraftedMedia{"AviOfTheMuxStep", core::container::avi, avi, true}),
    ParamName{});

void set_mtime_later(const std::string& path, int seconds) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_sec += seconds;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

using FileAction = std::function<void(const std::string& path)>;

struct PassEffect {
    const char* name;
    FileAction before;    // what was there before the pass; empty: nothing
    FileAction pass;      // what the pass did to it; empty: nothing
    const char* problem;  // after the path; empty: written
};

class PassEffects : public ::testing::TestWithParam<PassEffect> {};

TEST_P(PassEffects, AreJudgedAgainstTheFileBeforeThePass) {
    TempDir dir;
    const std::string path = dir.file("out.avi");
    if (GetParam().before) {
        GetParam().before(path);
    }
    const FileSnapshot before = snapshot_file(path);
    if (GetParam().pass) {
        GetParam().pass(path);
    }

    const OutputVerdict verdict = judge_output(path, before);
    const std::string problem = GetParam().problem;
    EXPECT_EQ(verdict.written, problem.empty());
    EXPECT_EQ(verdict.problem, problem.empty() ? "" : path + problem);
    struct stat after {};
    EXPECT_EQ(verdict.size, ::stat(path.c_str(), &after) == 0 ? static_cast<uint64_t>(after.st_size) : 0);
    // A staged file's problems name the destination it is to become.
    EXPECT_EQ(judge_output(path, before, "dest.avi").problem, problem.empty() ? "" : "dest.avi" + problem);
}

const FileAction write_avi = [](const std::string& path) { write_file(path, avi); };

INSTANTIATE_TEST_SUITE_P(
    PassOutput, PassEffects,
    ::testing::Values(PassEffect{"NothingWritten", {}, {}, " was not written"},
                      PassEffect{"EmptyFile", {}, [](const std::string& path) { write_file(path, ""); }, " is empty"},
                      // As a staged destination is before its first pass: made empty, for the encoder to write.
                      PassEffect{"EmptyFileLeftAsItWas",
                                 [](const std::string& path) { write_file(path, ""); },
                                 {},
                                 " was not written"},
                      PassEffect{"EmptyFileEmptiedAgain", [](const std::string& path) { write_file(path, ""); },
                                 [](const std::string& path) {
                                     write_file(path, "");
                                     set_mtime_later(path, 1);
                                 },
                                 " is empty"},
                      PassEffect{"CompleteFileLeftAsItWas", write_avi, {}, " was not written by this pass"},
                      PassEffect{"IncompleteFileLeftAsItWas",
                                 [](const std::string& path) { write_file(path, avi.substr(0, 20)); },
                                 {},
                                 " was not written by this pass"},
                      PassEffect{"ReplacedByTheSameBytes", write_avi,
                                 [](const std::string& path) {
                                     write_file(path + ".new", avi);
                                     std::filesystem::rename(path + ".new", path);
                                 },
                                 ""},
                      PassEffect{"RewrittenInPlaceToTheSameSize", write_avi,
                                 [](const std::string& path) {
                                     write_file(path, avi);
                                     set_mtime_later(path, 1);
                                 },
                                 ""},
                      PassEffect{"FifoMadeByThePass",
                                 {},
                                 [](const std::string& path) { ::mkfifo(path.c_str(), 0644); },
                                 " is not a regular file"},
                      PassEffect{"DirectoryMadeByThePass",
                                 {},
                                 [](const std::string& path) { std::filesystem::create_directory(path); },
                                 " is not a regular file"},
                      PassEffect{"DirectoryLeftAsItWas",
                                 [](const std::string& path) { std::filesystem::create_directory(path); },
                                 {},
                                 " was not written by this pass"}),
    ParamName{});

TEST(AviDuration, ComesFromTheMainHeaderOrNotAtAll) {
    TempDir dir;
    // 40000 microseconds a frame, 75 frames: three seconds.
    std::string header = std::string("RIFF\0\0\0\0AVI LIST\0\0\0\0hdrlavih\x38\0\0\0", 32);
    std::string main_header(56, '\0');
    main_header[0] = '\x40';
    main_header[1] = '\x9c';
    main_header[16] = 75;
    test_support::write_file(dir.file("three.avi"), header + main_header);
    EXPECT_EQ(avi_duration_s(dir.file("three.avi")), 3.0);
    test_support::write_file(dir.file("short.avi"), header);
    EXPECT_EQ(avi_duration_s(dir.file("short.avi")), std::nullopt);
    test_support::write_file(dir.file("wave.avi"), "RIFF\0\0\0\0WAVE" + std::string(60, '\0'));
    EXPECT_EQ(avi_duration_s(dir.file("wave.avi")), std::nullopt);
    EXPECT_EQ(avi_duration_s(dir.file("missing.avi")), std::nullopt);
}

}  // namespace
}  // namespace kovrel::runner
