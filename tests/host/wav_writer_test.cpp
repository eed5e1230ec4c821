// The WAV writer: what it writes reads back as 48 kHz 16-bit stereo with the
// same samples, batch after batch.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/wav_writer.h"

namespace host {
namespace {

std::string temp_path(const char* name) {
    // The process id keeps test processes running at the same time from writing to the same file.
    return ::testing::TempDir() + name + std::to_string(::getpid()) + ".wav";
}

TEST(WavWriter, BatchesReadBackAsOneStereoStream) {
    const std::string path = temp_path("larkspin_wav_");
    std::vector<std::int16_t> batch(800 * 2);
    // Steps of 41 spread the samples over nearly the whole 16-bit range: index 0 gives -32768,
    // index 1598 gives 32750, and index 1599 wraps round to -32745. The exact maximum is never
    // hit, so the next line puts it in by hand.
    for (std::size_t i = 0; i < batch.size(); ++i) batch[i] = static_cast<std::int16_t>(static_cast<int>(i * 41 % 65536) - 32768);
    batch[1] = 32767;

    std::string error;
    WavWriter writer;
    ASSERT_TRUE(open_wav(writer, path, error)) << error;
    // Lengths are counted in stereo frames, not samples: 800 frames are all 1600 values of the
    // batch, and the 300 of the next call are its first 600.
    ASSERT_TRUE(append_wav(writer, batch.data(), 800, error)) << error;
    ASSERT_TRUE(append_wav(writer, batch.data(), 300, error)) << error;
    ASSERT_TRUE(close_wav(writer, error)) << error;

    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(info.frames, 1100);
    std::vector<std::int16_t> read(1100 * 2);
    EXPECT_EQ(sf_readf_short(file, read.data(), 1100), 1100);
    sf_close(file);
    std::remove(path.c_str());

    std::vector<std::int16_t> expected(batch);
    // The second append continues straight after the first, so the stream is the whole batch
    // followed by its first 300 frames, 1100 in all.
    expected.insert(expected.end(), batch.begin(), batch.begin() + 300 * 2);
    EXPECT_EQ(read, expected);
}

TEST(WavWriter, UnwritablePathIsReportedNotWritten) {
    std::string error;
    WavWriter writer;
    EXPECT_FALSE(open_wav(writer, "/nonexistent-dir/larkspin.wav", error));
    EXPECT_NE(error.find("/nonexistent-dir/larkspin.wav"), std::string::npos) << error;
    // A failed open leaves no file handle behind in the writer.
    EXPECT_EQ(writer.file, nullptr);
}

}  // namespace
}  // namespace host
