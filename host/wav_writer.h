// Writing the sound of a run to a WAV file: 48 kHz, 16-bit, stereo, the
// core's audio batches appended as they come (interleaved left, right).
// libsndfile does the file format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sndfile.h>

namespace host {

inline constexpr int wav_sample_rate = 48000;
inline constexpr int wav_channels = 2;

struct WavWriter {
    SNDFILE* file = nullptr;  // the open libsndfile handle, null when closed
    std::string path;         // where it goes, for messages
};

// Creates (or truncates) the file. On failure returns false with the reason in error.
bool open_wav(WavWriter& writer, const std::string& path, std::string& error);

// Appends frames stereo frames (2 * frames samples). False when the write fails.
bool append_wav(WavWriter& writer, const std::int16_t* samples, std::size_t frames, std::string& error);

// Finishes the header and closes the file. False when the file could not be completed.
bool close_wav(WavWriter& writer, std::string& error);

}  // namespace host
