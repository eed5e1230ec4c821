/*
 * Carries one libsndfile handle through open_wav, any number of append_wav calls and close_wav, in
 * that order. The writer owns the handle from a successful open until close_wav clears it.
 */
#include "host/wav_writer.h"

namespace host {

bool open_wav(WavWriter& writer, const std::string& path, std::string& error) {
    SF_INFO info{};
    info.samplerate = wav_sample_rate;
    info.channels = wav_channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        // No handle exists after a failed open, so the reason is asked for with null.
        error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    writer.file = file;
    writer.path = path;
    return true;
}

bool append_wav(WavWriter& writer, const std::int16_t* samples, std::size_t frames, std::string& error) {
    const auto count = static_cast<sf_count_t>(frames);
    // Counts are in stereo frames: 800 frames read 1600 samples.
    if (sf_writef_short(writer.file, samples, count) != count) {
        error = "cannot write " + writer.path + ": " + sf_strerror(writer.file);
        return false;
    }
    return true;
}

bool close_wav(WavWriter& writer, std::string& error) {
    if (writer.file == nullptr) return true;
    const int result = sf_close(writer.file);
    // Cleared even when closing fails, so a second close_wav does nothing and returns true.
    writer.file = nullptr;
    if (result != 0) {
        error = "cannot finish " + writer.path + ": " + sf_error_number(result);
        return false;
    }
    return true;
}

}  // namespace host
