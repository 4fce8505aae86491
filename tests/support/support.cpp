// Test helpers: see support.h.
#include "tests/support/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace support {

namespace {

// SHA-256 as published in FIPS 180-4.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, since a shift by 32 is undefined; the calls here use constants from 2 to 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Folds one 64-byte block into state. Each block builds on the state left by the one before, so
// blocks must be given in message order.
void compress(uint32_t state[8], const uint8_t block[64]) {
    uint32_t w[64];
    // Words are read high byte first whatever the machine's byte order. The casts come before the
    // shifts because a byte of 0x80 or more, promoted to int, would not fit after a shift by 24.
    for (int i = 0; i < 16; i++)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 |
               uint32_t(block[4 * i + 2]) << 8 | block[4 * i + 3];
    for (int i = 16; i < 64; i++) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
        uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the old state, not stored over it; unsigned sums wrap modulo
    // 2^32, as the algorithm requires.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Full blocks are hashed straight from the input; the remainder is padded in a separate buffer.
// Empty input is valid and hashes one block of padding.
std::string sha256_hex(const void *data, size_t size) {
    uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                         0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    size_t whole = size / 64 * 64;
    for (size_t i = 0; i < whole; i += 64) compress(state, bytes + i);
    uint8_t tail[128] = {};
    size_t rest = size - whole;
    if (rest) memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The padding needs 9 bytes: the 0x80 mark and an 8-byte length. 55 left-over bytes make
    // exactly 64 and fit one block; 56 make 65 and need a second.
    size_t tail_len = rest + 9 <= 64 ? 64 : 128;
    uint64_t bits = uint64_t(size) * 8;
    // The length in bits goes into the last eight bytes, high byte first: i = 0 writes the lowest
    // byte at the very end.
    for (size_t i = 0; i < 8; i++) tail[tail_len - 1 - i] = uint8_t(bits >> (8 * i));
    for (size_t i = 0; i < tail_len; i += 64) compress(state, tail + i);
    char out[65];
    // Each call writes eight digits and a terminator, which the next call overwrites; the last
    // terminator lands in out[64].
    for (int i = 0; i < 8; i++) snprintf(out + 8 * i, 9, "%08x", state[i]);
    return std::string(out, 64);
}

// Separators are skipped wherever they stand, even inside a pair, so "4 7" gives the one byte
// 0x47. A wrong character or a lone last digit ends the program instead of returning partial
// bytes.
std::vector<uint8_t> hex_bytes(const std::string &text) {
    std::vector<uint8_t> bytes;
    // The first digit of an unfinished pair, or -1 when none is waiting.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == ',') continue;
        int digit = hex_digit(c);
        if (digit < 0) {
            fprintf(stderr, "hex_bytes: not a hex digit '%c' in \"%s\"\n", c, text.c_str());
            abort();
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(uint8_t(high * 16 + digit));
            high = -1;
        }
    }
    if (high >= 0) {
        fprintf(stderr, "hex_bytes: odd number of digits in \"%s\"\n", text.c_str());
        abort();
    }
    return bytes;
}

// Upper-case pairs with single spaces between them, as in "47 49 46", a form hex_bytes reads back.
std::string to_hex(const uint8_t *data, size_t size) {
    std::string out;
    char pair[4];
    for (size_t i = 0; i < size; i++) {
        snprintf(pair, sizeof pair, "%02X", data[i]);
        if (i) out += ' ';
        out += pair;
    }
    return out;
}

std::string to_hex(const std::vector<uint8_t> &bytes) { return to_hex(bytes.data(), bytes.size()); }

// stdio rather than an istreambuf_iterator: GCC 12 sees a null dereference in <streambuf> where
// that iterator is inlined, and the strict build makes the warning an error.
bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    // The caller's vector is cleared only once the file is open; a failed open leaves it
    // unchanged. A read error returns false with the bytes read so far still in it.
    bytes->clear();
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
    // before the stream is closed.
    const bool failed = ferror(file) != 0;
    fclose(file);
    return !failed;
}

// An unreadable file and an empty one both give "". Use the other overload where the difference
// matters.
std::string read_file(const std::string &path) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes)) return "";
    return std::string(bytes.begin(), bytes.end());
}

namespace {

struct Unseekable {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

// Copies at most what is left; at the end n is 0, which stdio takes as end of file.
ssize_t read_unseekable(void *cookie, char *to, size_t size) {
    Unseekable *u = static_cast<Unseekable *>(cookie);
    size_t n = std::min(size, u->bytes.size() - u->at);
    if (n > 0) std::memcpy(to, u->bytes.data() + u->at, n);
    u->at += n;
    return static_cast<ssize_t>(n);
}

// Runs when the stream is closed, so fclose also frees the copied bytes.
int close_unseekable(void *cookie) {
    delete static_cast<Unseekable *>(cookie);
    return 0;
}

}  // namespace

// The bytes are copied, so the caller's buffer need not outlive the stream. On success the stream
// owns the copy.
FILE *open_unseekable(const uint8_t *data, size_t size) {
    Unseekable *u = new Unseekable;
    u->bytes.assign(data, data + size);
    cookie_io_functions_t io = {read_unseekable, nullptr, nullptr, close_unseekable};
    FILE *f = fopencookie(u, "rb", io);  // no seek function: the stream cannot seek
    // No stream exists to call close_unseekable, so the copy is freed here.
    if (!f) delete u;
    return f;
}

// Where reading stopped. If ftell cannot tell, the remaining bytes are counted: 30 left of a size
// of 100 gives 70. That fallback reads the stream to its end, so call this last.
long stop_of(FILE *stream, size_t size) {
    long at = std::ftell(stream);
    if (at >= 0) return at;
    long left = 0;
    while (std::fgetc(stream) != EOF) left++;
    return static_cast<long>(size) - left;
}

std::string peer_corpus_dir() { return GIFKTZ_PEER_CORPUS_DIR; }

std::string shared_corpus_dir() {
    std::error_code error;
    // The overload with an error code returns false for a folder that cannot be examined, where
    // the other would throw.
    if (std::filesystem::is_directory(GIFKTZ_CORPUS_DIR, error)) return GIFKTZ_CORPUS_DIR;
    return "";
}

std::string shared_corpus_missing() {
    return std::string("shared corpus not found at ") + GIFKTZ_CORPUS_DIR +
           " (configure with -DGIFKTZ_CORPUS_DIR=/path/to/corpus to run it)";
}

std::vector<std::string> corpus_dirs() {
    std::vector<std::string> dirs = {peer_corpus_dir()};
    if (!shared_corpus_dir().empty()) dirs.push_back(shared_corpus_dir());
    return dirs;
}

std::vector<std::string> corpus_gifs() {
    std::vector<std::string> paths;
    for (const std::string &dir : corpus_dirs()) {
        std::vector<std::string> found;
        std::error_code error;
        // With the error code, a folder that cannot be opened yields no entries and adds no paths.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, error)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
            found.push_back(entry.path().generic_string());
        }
        // Directory order is unspecified, so sorting makes runs repeatable. Each folder is sorted
        // by itself, which keeps the peer files ahead of the shared ones.
        std::sort(found.begin(), found.end());
        paths.insert(paths.end(), found.begin(), found.end());
    }
    return paths;
}

std::string corpus_name(const std::string &path) {
    // The added slash stops a neighbouring folder whose name merely begins the same from matching.
    const std::string peer = peer_corpus_dir() + "/";
    if (path.compare(0, peer.size(), peer) == 0) return "peer/" + path.substr(peer.size());
    const std::string shared = std::string(GIFKTZ_CORPUS_DIR) + "/";
    if (path.compare(0, shared.size(), shared) == 0) return "shared/" + path.substr(shared.size());
    return path;
}

// Words without '=' are dropped, and only the first '=' splits: "a=b=c" stores "b=c" under "a". If
// a key repeats, the last value wins.
std::map<std::string, std::string> parse_pairs(const std::string &text) {
    std::map<std::string, std::string> pairs;
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        pairs[word.substr(0, eq)] = word.substr(eq + 1);
    }
    return pairs;
}

// A missing key and an empty value look the same to the caller.
std::string Expected::field(const std::string &key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// False means that the file could not be opened or that an image line lacks a needed pair; in the
// second case out keeps what was parsed before that line.
bool parse_expected(const std::string &path, Expected *out) {
    std::ifstream in(path);
    if (!in) return false;
    *out = Expected();
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 2);
        if (key == "extension") {
            out->extensions.push_back(value);
        } else if (key.compare(0, 6, "image ") == 0) {
            ExpectedImage image;
            // The number follows the six characters of "image ", so the key "image 2" gives index
            // 2.
            image.index = atoi(key.c_str() + 6);
            auto pairs = parse_pairs(value);
            const char *needed[] = {"width",   "height", "left", "top", "interlace", "local-colour-table",
                                    "decoded", "sha256"};
            // Checked before the reads below, because operator[] would quietly add a missing key
            // as empty text and atoi would turn that into 0.
            for (const char *name : needed)
                if (!pairs.count(name)) return false;
            image.width = atoi(pairs["width"].c_str());
            image.height = atoi(pairs["height"].c_str());
            image.left = atoi(pairs["left"].c_str());
            image.top = atoi(pairs["top"].c_str());
            image.interlace = atoi(pairs["interlace"].c_str());
            image.local_colour_table = atoi(pairs["local-colour-table"].c_str());
            image.decoded = pairs["decoded"];
            image.sha256 = pairs["sha256"];
            out->images.push_back(image);
        } else if (!out->fields.count(key)) {
            // Unlike in parse_pairs, the first value of a repeated key is kept.
            out->fields[key] = value;
        }
    }
    return true;
}

}  // namespace support
