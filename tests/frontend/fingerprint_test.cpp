// The fingerprint and the running fold against the test vectors in
// tests/golden/fingerprint-vectors.txt, which the JavaScript fingerprint
// (tests/web/fingerprint_test.mjs) is held to as well; and the fingerprint
// line read back as it was written.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/fingerprint.h"

namespace {

std::vector<unsigned char> from_hex(const std::string& text) {
    std::vector<unsigned char> bytes;
    // The vector file writes an empty input as "-", because a row is read word by word and an
    // empty word could not be seen.
    if (text == "-") return bytes;
    // Two digits make one byte; a lone digit left at the end is not read.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::uint64_t hex64(const std::string& text) { return std::stoull(text, nullptr, 16); }

TEST(Fingerprint, GivesEveryTestVector) {
    std::ifstream in(std::string(LARKSPIN_GOLDEN_DIR) + "/fingerprint-vectors.txt");
    std::string row;
    int fingerprints = 0, folds = 0;
    while (std::getline(in, row)) {
        std::istringstream words(row);
        std::string kind, a, b, c;
        if (!(words >> kind) || kind[0] == '#') continue;
        SCOPED_TRACE(row);
        // The fields are read as part of the condition, so a row with too few of them falls
        // through to the failure below and is not skipped in silence.
        if (kind == "fingerprint" && words >> a >> b) {
            const std::vector<unsigned char> bytes = from_hex(a);
            EXPECT_EQ(frontend::fingerprint(bytes.data(), bytes.size()), hex64(b));
            // The same bytes one past an 8-byte boundary: the words are read unaligned.
            std::vector<unsigned char> shifted(bytes.size() + 1);
            std::copy(bytes.begin(), bytes.end(), shifted.begin() + 1);
            EXPECT_EQ(frontend::fingerprint(shifted.data() + 1, bytes.size()), hex64(b));
            ++fingerprints;
        } else if (kind == "fold" && words >> a >> b >> c) {
            EXPECT_EQ(frontend::fold(hex64(a), hex64(b)), hex64(c));
            ++folds;
        } else {
            ADD_FAILURE() << "not a test vector";
        }
    }
    // A vector file that cannot be opened gives no rows, and the loop would pass without a
    // comparison. These minimum counts catch that.
    EXPECT_GE(fingerprints, 10);
    EXPECT_GE(folds, 3);
}

TEST(Fingerprint, LineReadsBackAsWritten) {
    // The third value is 1 so that the line shows zero padding to the full 16 digits.
    const frontend::StreamFingerprints f{0x0123456789abcdefull, 0xfedcba9876543210ull, 0x1ull};
    const std::string line = frontend::fingerprint_line("frame 12", f);
    EXPECT_EQ(line, "frame 12 video 0123456789abcdef audio fedcba9876543210 state 0000000000000001");
    frontend::StreamFingerprints back;
    ASSERT_TRUE(frontend::parse_fingerprint_line(line, "frame 12", back));
    EXPECT_EQ(back, f);
    // Labels that are shorter, longer, unrelated or reach into the fields must all be refused.
    // "frame 1" is a plain prefix of the line, so matching the start of the text is not enough.
    for (const char* label : {"frame 1", "frame 120", "running", "frame 12 video"}) {
        EXPECT_FALSE(frontend::parse_fingerprint_line(line, label, back)) << label;
    }
    // Text after the last field makes the line invalid even though the three values are readable.
    EXPECT_FALSE(frontend::parse_fingerprint_line(line + " more", "frame 12", back));
}

}  // namespace
